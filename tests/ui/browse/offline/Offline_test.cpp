// The offline tab: a download queued through the queue with live progress
// to its end, playing it with nothing asked of any server, edit mode on
// downloads and favourites, and the storage gauge on injected figures.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/Notifications.h"
#include "app/content/Setting.h"
#include "app/download/DownloadHelper.h"
#include "app/download/Downloading.h"
#include "app/store/DatabaseHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "tests/support/range_file_server.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/offline/OFFLineViewController.h"
#include "ui/kit/Kit.h"
#include "ui/shell/MPTabBarController.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// 2^30 bytes.
constexpr uint64_t kGiB = 1ULL << 30;

// The application's screens with a player that only notes what it is asked to play.
class PlayRecordingScreens : public ApplicationScreens {
public:
    // Records the video and returns true, so the caller treats playback as started.
    bool playVideo(const VideoPtr& video, ViewController*) override {
        played.push_back(video);
        return true;
    }
    std::vector<VideoPtr> played;
};

class Offline : public BrowseFixture {
protected:
    std::unique_ptr<ApplicationScreens> makeScreens() override {
        auto screens = std::make_unique<PlayRecordingScreens>();
        // A raw pointer is kept before ownership passes to the base fixture, so the test can read
        // played later.
        _screens = screens.get();
        return screens;
    }
    void TearDown() override {
        // The storage reader is cleared before the base teardown, so the lambda from the gauge
        // test, which captures that test's locals, is never called after them.
        OFFLineViewController::setStorageReader(nullptr);
        BrowseFixture::TearDown();
    }
    OFFLineViewController* screen() const { return tab<OFFLineViewController>(); }
    void open() {
        // Tab 4 is the offline tab.
        _delegate->tabBarController()->setSelectedIndex(4);
        ASSERT_NE(screen(), nullptr);
    }
    QList<VideoCellView*> cells() const { return screen()->grid()->cells(); }

    // A video of `segments` random segments on a local server, and the
    // playlist naming them as the detail screen writes it.
    std::string makeVideo(RangeFileServer& server, const std::string& name, int segments) {
        // Each segment is 400 KiB of bytes from a generator seeded with 7, so every run serves the
        // same content. The playlist lists each segment's URL on the local range server, and the
        // file lands in _media beside the segments.
        std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-KAVO-HTTPRANGE:true\n";
        std::mt19937 random(7);
        for (int i = 0; i < segments; i++) {
            std::string bytes(400 * 1024, '\0');
            for (char& c : bytes)
                c = char(random() & 0xff);
            const std::string file = name + "_" + std::to_string(i) + ".ts";
            WriteFileBytes(_media.file(file), bytes);
            playlist += "#EXTINF:10,\n" + server.url("/" + file) + "\n";
        }
        playlist += "#EXT-X-ENDLIST\n";
        const std::string path = _media.file(name + ".m3u8");
        WriteFileBytes(path, playlist);
        return path;
    }
    static void clickButtonOf(VideoCellView* cell) {
        // Clicks the first visible button whose object name contains "elete", ignoring case. If
        // there is none, the test fails without stopping.
        for (QPushButton* b : cell->findChildren<QPushButton*>())
            if (b->isVisible() && b->objectName().contains(QStringLiteral("elete"), Qt::CaseInsensitive)) {
                click(b);
                return;
            }
        ADD_FAILURE() << "no delete button";
    }

    TempDir _media;
    PlayRecordingScreens* _screens = nullptr;
};

TEST_F(Offline, AQueuedVideoShowsLiveProgressCompletesAndPlaysWithoutTheService) {
    // With autoFullScreen on, clicking a completed download plays it directly.
    DatabaseHelper().updataSetting("autoFullScreen", 1);
    auto server = std::make_unique<RangeFileServer>(_media.path());
    // Six segments of 400 KiB at 200 KiB per second take about 12 seconds. That leaves time to see
    // progress before the download completes.
    server->SetRateLimit(200 * 1024);
    const std::string playlist = makeVideo(*server, "clip", 6);
    open();
    // Before any download, the empty state shows and edit mode cannot be entered.
    EXPECT_FALSE(screen()->emptyStateView()->isHidden());
    EXPECT_FALSE(screen()->editButton()->isEnabled());

    ASSERT_TRUE(DownloadHelper::getInstance()->queue(playlist, "离线片", "", 42, "", 1));
    ASSERT_TRUE(waitFor([&] { return cells().size() == 1; }));
    const int id = cells().first()->getDownloading()->id;
    auto running = [&]() -> VideoCellView* {
        // A running cell shows a percentage below 100% and a non-empty speed.
        for (VideoCellView* c : cells())
            if (c->getDownloading() && c->getDownloading()->id == id && c->percentText().endsWith(QLatin1Char('%')) &&
                c->percentText() != QStringLiteral("100%") && !c->speedText().isEmpty())
                return c;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return running() != nullptr; }));
    // The percentage moves on the same cell: progress does not rebuild the grid.
    QPointer<VideoCellView> cell = running();
    const QString first = cell->percentText();
    ASSERT_TRUE(waitFor([&] { return !cell || cell->percentText() != first; }));
    ASSERT_FALSE(cell.isNull()) << "the grid was rebuilt during progress";
    EXPECT_EQ(cell->statusText(), VideoCellView::downloadLookFor(DownloadStatusDownloading).statusText);
    ASSERT_TRUE(waitFor([&] {
        auto record = Downloading::getDownloadingById(id);
        return record && record->status == DownloadStatusComplete;
    }));
    ASSERT_TRUE(waitFor([&] {
        return !cells().isEmpty() &&
               cells().first()->statusText() == VideoCellView::downloadLookFor(DownloadStatusComplete).statusText;
    }));

    // Destroying the segment server and resetting the service's request log means any later
    // network use would show up below.
    server.reset();  // nothing to ask any more
    control("/control/reset");
    click(cells().first());
    ASSERT_TRUE(waitFor([&] { return !_screens->played.empty(); }));
    EXPECT_EQ(_screens->played.front()->m3u8File.value_or(""), Downloading::getM3u8FilePath(id));
    EXPECT_TRUE(std::filesystem::exists(Downloading::getM3u8FilePath(id)));
    settle();
    for (const auto& entry : control("/control/requests"))
        EXPECT_EQ(entry.value("path", "").rfind("/control", 0), 0u) << "reached the service: " << entry.value("target", "");

    // Edit mode deletes it: row, folder and job gone.
    click(screen()->editButton());
    ASSERT_TRUE(screen()->isEditable());
    clickButtonOf(cells().first());
    ASSERT_TRUE(waitFor([&] { return cells().isEmpty(); }));
    EXPECT_EQ(Downloading::getDownloadingById(id), nullptr);
    // The job's folder is named by its id under the downloading folder. It is removed after the
    // row, so its absence is waited for.
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(Setting::getDownloadingFolder() + "/" + std::to_string(id)); }));
    for (const DownloadingPtr& job : DownloadHelper::getInstance()->currentDownloads())
        EXPECT_NE(job->id, id);
    EXPECT_TRUE(screen()->editButton()->isEnabled()) << "edit mode can be left";
    click(screen()->editButton());
    // Leaving edit mode with an empty list disables the edit button again.
    EXPECT_FALSE(screen()->editButton()->isEnabled());
}

TEST_F(Offline, APausedDownloadResumesFromItsButtonOnlyWithNetwork) {
    auto server = std::make_unique<RangeFileServer>(_media.path());
    // At 100 KiB per second the download is still running when the click pauses it.
    server->SetRateLimit(100 * 1024);
    const std::string playlist = makeVideo(*server, "slow", 6);
    open();
    ASSERT_TRUE(DownloadHelper::getInstance()->queue(playlist, "慢片", "", 43, "", 1));
    ASSERT_TRUE(waitFor([&] { return cells().size() == 1 && !cells().first()->speedText().isEmpty(); }));
    const int id = cells().first()->getDownloading()->id;
    // Dereferences the record directly, so the download must still exist when this is called.
    auto status = [&] { return Downloading::getDownloadingById(id)->status; };

    // A click on the running cell pauses it and puts the resume button up.
    click(cells().first());
    ASSERT_TRUE(waitFor([&] { return status() == DownloadStatusPaused && cells().first()->isResumeButtonShown(); }));
    auto* resume = cells().first()->findChild<QPushButton*>("downloadButton");
    ASSERT_NE(resume, nullptr);

    {
        // The scope swaps in a reachability that always reports no network. The destructor
        // restores the previous one when the block ends.
        struct Offline {
            std::shared_ptr<platform::Reachability> previous = platform::Reachability::shared();
            Offline() {
                platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(platform::NotReachable, ""));
            }
            ~Offline() { platform::Reachability::setShared(previous); }
        } offline;
        click(resume);
        // Without a network, the resume click shows a toast instead of resuming.
        EXPECT_FALSE(screen()->toastLabel()->isHidden());
        EXPECT_EQ(screen()->toastLabel()->text(), QStringLiteral("请看缓存视频"));
        EXPECT_EQ(status(), DownloadStatusPaused) << "nothing resumes without network";
        EXPECT_TRUE(cells().first()->isResumeButtonShown());
    }

    click(cells().first()->findChild<QPushButton*>("downloadButton"));
    ASSERT_TRUE(waitFor([&] { return status() != DownloadStatusPaused; }));
    ASSERT_TRUE(waitFor([&] { return !cells().first()->speedText().isEmpty(); })) << "it runs again";
    EXPECT_FALSE(cells().first()->isResumeButtonShown());
}

TEST_F(Offline, ARebuildKeepsTheViewWhereTheUserLeftIt) {
    // Thirty completed records are written straight into the store. The notification at open is
    // what makes the screen load them.
    for (int i = 0; i < 30; ++i) {
        Downloading record;
        record.name = "已下载" + std::to_string(i);
        record.status = DownloadStatusComplete;
        ASSERT_TRUE(Downloading::insert(record));
    }
    open();
    platform::NotificationCenter::defaultCenter().post(Notifications::kDownloadingChanged);
    ASSERT_EQ(cells().size(), 30);
    QScrollBar* bar = screen()->grid()->verticalScrollBar();
    // The grid must scroll past 200, so that setting 200 is a real position to restore.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    VideoCellView* chosen = cells()[17];
    // The tag identifies the cell after a rebuild, because the widget itself is replaced.
    const int tag = kit::tagOf(chosen);
    chosen->setFocus();
    // A download that changed without a cell to absorb it rebuilds the grid.
    platform::NotificationCenter::defaultCenter().post(Notifications::kDownloadingChanged);
    ASSERT_EQ(cells().size(), 30);
    EXPECT_FALSE(cells().contains(chosen)) << "rebuilt";
    EXPECT_EQ(bar->value(), 200);
    auto* focused = qobject_cast<VideoCellView*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(kit::tagOf(focused), tag);
}

TEST_F(Offline, AFavouriteIsDeletedInEditModeAndAStaleCellGoesWhenTheListEmpties) {
    Video favourite;
    favourite.title = "收藏片";
    favourite.videoId = 77;
    favourite.videoInfoUrl = "http://127.0.0.1:1/detail/77";
    // List 1 holds the favourites: it is what the collect button shows, and getVideos(1) reads it
    // back.
    DatabaseHelper().insertVideo(favourite, 1);
    open();
    click(screen()->collectButton());
    ASSERT_EQ(cells().size(), 1);
    click(screen()->editButton());
    clickButtonOf(cells().first());
    ASSERT_TRUE(waitFor([&] { return cells().isEmpty(); }));
    EXPECT_TRUE(DatabaseHelper().getVideos(1).value_or(VideoList{}).empty());

    // A download record removed behind the screen's back.
    click(screen()->downloadButton());
    EXPECT_FALSE(screen()->isEditable()) << "a list switch leaves edit mode";
    Downloading record;
    record.name = "旧记录";
    ASSERT_TRUE(Downloading::insert(record));
    platform::NotificationCenter::defaultCenter().post(Notifications::kDownloadingChanged);
    ASSERT_EQ(cells().size(), 1);
    // The record is deleted without notice, so the cell stays until the notification below.
    Downloading::deleteById(cells().first()->getDownloading()->id);
    platform::NotificationCenter::defaultCenter().post(Notifications::kDownloadingChanged);
    EXPECT_TRUE(cells().isEmpty());
    EXPECT_FALSE(screen()->emptyStateView()->isHidden());
}

TEST_F(Offline, TheStorageGaugeClampsItsPartsAndSkipsFiguresItCannotUse) {
    struct Case {
        const char* name;
        StorageFigures figures;
        bool readable;
        bool drawn;
        uint64_t other, own;
    };
    // Worked through the cases: 16 GiB total, 4 free and 2 own leave other = 16 - 4 - 2 = 10. An
    // own of 20 is capped at 16 - 4 = 12, with other 0. Free above total leaves no room for either
    // part. A total of 0 is not drawn.
    const Case cases[] = {
        {"plain", {16 * kGiB, 4 * kGiB, 2 * kGiB}, true, true, 10 * kGiB, 2 * kGiB},
        {"sparse items count more than the disk holds", {16 * kGiB, 4 * kGiB, 20 * kGiB}, true, true, 0, 12 * kGiB},
        {"free above total", {4 * kGiB, 8 * kGiB, 1 * kGiB}, true, true, 0, 0},
        {"zero total", {0, 0, 0}, true, false, 0, 0},
        {"unreadable", {16 * kGiB, 4 * kGiB, 2 * kGiB}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        StorageGauge gauge;
        // An unreadable read short-circuits, so from is never called for it.
        const bool drawn = c.readable && StorageGauge::from(c.figures, &gauge);
        ASSERT_EQ(drawn, c.drawn) << c.name;
        if (drawn) {
            EXPECT_EQ(gauge.other, c.other) << c.name;
            EXPECT_EQ(gauge.own, c.own) << c.name;
            // Whatever is capped, the three parts always add up to the total.
            EXPECT_EQ(gauge.other + gauge.own + gauge.free, gauge.total) << c.name;
        }
    }

    // On screen: the texts and the two parts of the bar, then figures that
    // cannot be used leave the gauge as it was.
    StorageFigures figures{16 * kGiB, 4 * kGiB, 2 * kGiB};
    bool readable = true;
    OFFLineViewController::setStorageReader([&](StorageFigures* out) {
        *out = figures;
        return readable;
    });
    open();
    screen()->showSpaceView();
    EXPECT_EQ(screen()->totalSpaceLabel()->text(), QStringLiteral("存数空间 : 16.0G"));
    EXPECT_EQ(screen()->otherSpaceLabel()->text(), QStringLiteral("其它程序 : 10.0G"));
    EXPECT_EQ(screen()->vexaSpaceLabel()->text(), QStringLiteral("朗帆视频 : 2.0G"));
    EXPECT_EQ(screen()->extraSpaceLabel()->text(), QStringLiteral("剩余空间 : 4.0G"));
    const int full = screen()->storageBar()->width();
    // The other part takes 10/16 of the bar and the own part 2/16, each within one pixel of
    // rounding. The own part starts where the other part ends.
    EXPECT_NEAR(screen()->storageBar()->otherWidth(), full * 10 / 16, 1);
    EXPECT_NEAR(screen()->storageBar()->ownWidth(), full * 2 / 16, 1);
    EXPECT_EQ(screen()->storageBar()->ownLeft(), screen()->storageBar()->otherWidth());
    figures = {0, 0, 0};
    // Neither a zero total nor a failed read replaces the labels from the last usable figures.
    screen()->showSpaceView();
    readable = false;
    screen()->showSpaceView();
    EXPECT_EQ(screen()->totalSpaceLabel()->text(), QStringLiteral("存数空间 : 16.0G"));

    // A download that finishes in its own cell shows in the gauge at once.
    Downloading row;
    row.name = "刚完成";
    row.status = DownloadStatusComplete;
    ASSERT_TRUE(Downloading::insert(row));
    screen()->showListView();
    ASSERT_EQ(cells().size(), 1);
    readable = true;
    figures = {16 * kGiB, 3 * kGiB, 3 * kGiB};
    // The completed download is reported through its own cell. The gauge reads the figures again
    // at once, and the own part now shows 3 GiB.
    screen()->downloadingChanged(cells().first()->getDownloading());
    EXPECT_EQ(screen()->vexaSpaceLabel()->text(), QStringLiteral("朗帆视频 : 3.0G"));
}

TEST_F(Offline, DownloadsTakeTheirBlocksOnDiskNotTheirLength) {
    TempDir folder;
    {
        std::ofstream sparse(folder.file("item.mav"), std::ios::binary);
        // Seeking 64 MiB past the start and writing one byte gives a file of that length with
        // almost no blocks on disk.
        sparse.seekp(64 * 1024 * 1024);
        sparse.put('x');
    }
    WriteFileBytes(folder.file("1.m3u8"), std::string(10000, 'a'));
    // Sums the blocks allocated under the folder. The 10000-byte playlist counts in full, while
    // the sparse file's hole counts nothing.
    const uint64_t bytes = OFFLineViewController::allocatedBytes(folder.path());
    EXPECT_GE(bytes, 10000u);
    EXPECT_LT(bytes, 1024u * 1024u) << "a hole takes no room";
    // A path that does not exist counts as zero bytes.
    EXPECT_EQ(OFFLineViewController::allocatedBytes(folder.file("missing")), 0u);
}

}  // namespace
