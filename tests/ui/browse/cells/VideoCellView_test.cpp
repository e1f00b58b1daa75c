// The video cell: its shapes, names and download looks, the thumbnail with
// its detail fallback, deleting a favourite, and answers that come after
// the cell is gone.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/Notifications.h"
#include "app/content/Setting.h"
#include "app/download/Downloading.h"
#include "app/store/DatabaseHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/kit/ViewController.h"
#include "tests/support/png_bytes.h"
#include "tests/support/route_server.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <atomic>
#include <iterator>
#include <vector>

namespace {

// A screen holding a grid of cells, of the kind a test asks for.
class Holder : public ViewController, public VideoCellHolder {
public:
    // The grid fills the whole 948 × 724 screen, so the column and row positions checked later are
    // measured from its top-left corner.
    explicit Holder(Kind kind, QWidget* parent) : ViewController(parent), _kind(kind), grid(new PagedGrid(this)) {
        setGeometry(0, 0, 948, 724);
        grid->setGeometry(0, 0, 948, 724);
        show();
    }
    Kind videoCellHolderKind() const override { return _kind; }
    // Each call is counted before the grid lays out again; the favourite-deleting test expects
    // exactly one such call per deletion.
    void relayoutVideoCell(bool animated) override {
        ++relayouts;
        grid->relayout(animated);
    }
    void showToast(const QString& text) override { toasts << text; }
    // Parent and channel type are set before showVideo, because a cell's height and name position
    // depend on the holder kind and the code, as the first test checks. The grid only positions
    // the cell on the relayout that follows.
    VideoCellView* add(const VideoPtr& video, int channelType) {
        auto* cell = new VideoCellView;
        cell->setParentViewController(this);
        cell->setChannelType(channelType);
        grid->addCell(cell);
        cell->showVideo(video);
        grid->relayout();
        return cell;
    }

    Kind _kind;
    PagedGrid* grid;
    int relayouts = 0;
    QStringList toasts;
};

// Every test video gets the same count, duration and score, so any cell that shows a second line
// has known text to search its labels for.
VideoPtr video(const std::string& title, int code) {
    auto v = std::make_shared<Video>();
    v->title = title;
    v->channelType = code;
    v->videoCount = std::string("共12集");
    v->duration = std::string("01:35:00");
    v->score = std::string("8.5");
    return v;
}

class Cells : public BrowseFixture {
protected:
    Holder* holder(VideoCellHolder::Kind kind) { return new Holder(kind, _delegate->window()); }
};

TEST_F(Cells, ShapeFollowsTheHolderAndTheVideoCode) {
    struct Case {
        VideoCellHolder::Kind holder;
        int code;
        int height;
        int nameTop;
        bool secondLine;
        QString count;
    };
    // Code 5 keeps the count unchanged because it already carries a unit. The last three rows show
    // that detail and offline holders use a 140-high cell with no second line, whatever the code.
    const Case cases[] = {
        {VideoCellHolder::ListHolder, 3, 230, 183, true, "01:35:00"},  // films count their duration
        {VideoCellHolder::ListHolder, 4, 230, 183, true, "共12集"},
        {VideoCellHolder::ListHolder, 13, 230, 183, true, "共12集"},
        {VideoCellHolder::ListHolder, 25, 230, 183, true, "共12集"},
        {VideoCellHolder::ListHolder, 5, 160, 115, true, "共12集"},
        {VideoCellHolder::ListHolder, 0, 160, 115, false, ""},
        {VideoCellHolder::DetailHolder, 4, 140, 115, false, ""},
        {VideoCellHolder::OfflineHolder, 3, 140, 115, false, ""},
    };
    for (const Case& c : cases) {
        // Cases run in one loop, so the trace names the holder and code of a failing row.
        SCOPED_TRACE(testing::Message() << "holder " << c.holder << " code " << c.code);
        Holder* h = holder(c.holder);
        VideoCellView* cell = h->add(video("片名", c.code), c.code);
        EXPECT_EQ(cell->height(), c.height);
        EXPECT_EQ(cell->findChild<QLabel*>("videoNameLabel")->y(), c.nameTop);
        EXPECT_EQ(cell->isSecondLineShown(), c.secondLine);
        if (c.secondLine) {
            bool found = false;
            // The count label has no object name, so every label is searched for matching text.
            for (QLabel* label : cell->findChildren<QLabel*>())
                found = found || label->text() == c.count;
            EXPECT_TRUE(found) << qPrintable(c.count);
        }
        EXPECT_FALSE(cell->thumbnail().isNull());  // the placeholder until a picture comes
        // Each case gets a fresh holder, so no cell from one row affects the layout of the next.
        delete h;
    }
    // A bare count gets its unit: issues for a variety show, episodes for a series.
    for (const auto& [code, shown] : {std::pair<int, QString>{5, "15期"}, std::pair<int, QString>{4, "15集"}}) {
        Holder* h = holder(VideoCellHolder::ListHolder);
        VideoPtr v = video("片名", code);
        // A count without a unit, which the cell must complete with a unit that depends on the
        // code.
        v->videoCount = std::string("15");
        VideoCellView* cell = h->add(v, code);
        bool found = false;
        for (QLabel* label : cell->findChildren<QLabel*>())
            found = found || label->text() == shown;
        EXPECT_TRUE(found) << qPrintable(shown);
        delete h;
    }
}

TEST_F(Cells, OneWheelNotchOnAListWhoseRowsFitAsksForNoPageAPullAtTheBottomDoes) {
    // Eight news cells make two rows of 160, which is 320 high and fits in the 724-high grid. The
    // only room to scroll is the footer.
    Holder* list = holder(VideoCellHolder::ListHolder);
    list->grid->setFooterVisible(true);
    for (int i = 0; i < 8; ++i)
        list->add(video("新闻", 0), 0);
    int asked = 0;
    QObject::connect(list->grid, &PagedGrid::reachedBottom, [&asked] { ++asked; });
    auto notch = [&] {
        // An angle delta of -120 on the vertical axis is one wheel notch downward.
        QWheelEvent wheel(QPointF(100, 100), list->grid->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->grid->viewport(), &wheel);
    };
    ASSERT_GT(list->grid->verticalScrollBar()->maximum(), 0);  // the footer's height, to pull by
    // The first notch only scrolls down to show the footer and requests no page. The second notch,
    // made while already at the bottom, requests the next page.
    notch();
    EXPECT_EQ(list->grid->verticalScrollBar()->value(), list->grid->verticalScrollBar()->maximum());
    EXPECT_EQ(asked, 0);
    notch();
    EXPECT_EQ(asked, 1);

    // A list longer than the view asks as soon as its bottom is reached.
    Holder* longList = holder(VideoCellHolder::ListHolder);
    longList->grid->setFooterVisible(true);
    // Forty cells make ten rows of 160, which is 1600 and taller than the view. Moving the scroll
    // bar to its maximum is then enough, with no extra wheel notch.
    for (int i = 0; i < 40; ++i)
        longList->add(video("新闻", 0), 0);
    int longAsked = 0;
    QObject::connect(longList->grid, &PagedGrid::reachedBottom, [&longAsked] { ++longAsked; });
    longList->grid->verticalScrollBar()->setValue(longList->grid->verticalScrollBar()->maximum());
    EXPECT_EQ(longAsked, 1);
    delete list;
    delete longList;
}

TEST_F(Cells, ListCellsDropALeadingVideoPrefixAndVarietyEpisodesShowTheirDate) {
    // The prefix is dropped with or without a full-width colon, hyphen or ASCII colon, but only at
    // the start. A title that is only the prefix leaves an empty name.
    const std::pair<std::string, QString> titles[] = {
        {"视频：北京新闻", "北京新闻"}, {"视频-北京新闻", "北京新闻"}, {"视频:北京新闻", "北京新闻"},
        {"视频北京新闻", "北京新闻"},   {"北京视频新闻", "北京视频新闻"}, {"视频", ""},
    };
    Holder* list = holder(VideoCellHolder::ListHolder);
    for (const auto& [title, shown] : titles)
        EXPECT_EQ(list->add(video(title, 0), 0)->nameText(), shown) << title;

    // In the episode grid a variety episode is named by the day before its publication.
    Holder* detail = holder(VideoCellHolder::DetailHolder);
    VideoPtr episode = video("第1期", 5);
    // 00:30 local time on 2 May makes the day before 1 May. The time is built in local time so the
    // date stays the same in any time zone.
    episode->pubTime = QDateTime(QDate(2012, 5, 2), QTime(0, 30)).toSecsSinceEpoch();
    EXPECT_EQ(detail->add(episode, 5)->nameText(), QStringLiteral("2012-05-01"));
    // A series episode in the same grid shows no date-based name at all.
    EXPECT_EQ(detail->add(video("第2期", 4), 4)->nameText(), QString());
}

TEST_F(Cells, DownloadCellsShowTheirStatusAndFollowTheirJob) {
    struct Case {
        int status;
        QString text;
        QString percent;
        bool speed;
        bool progress;
        bool resume;
    };
    // The percentage stays empty while waiting and when complete, even though every record has
    // progress 37. A complete download also hides the progress bar and the status text.
    const Case cases[] = {
        {DownloadStatusWaiting, "等待中...", "", false, true, false},
        {DownloadStatusDownloading, "下载中...", "37%", true, true, false},
        {DownloadStatusPaused, "暂停", "37%", false, true, true},
        {DownloadStatusComplete, "", "", false, false, false},
        {DownloadStatusFailed, "下载失败!", "37%", false, true, false},
    };
    Holder* offline = holder(VideoCellHolder::OfflineHolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto record = std::make_shared<Downloading>();
        record->id = 7;
        record->name = "老街坊 第3集";
        record->status = c.status;
        record->progress = 37;
        // Download cells are built directly with the grid as parent rather than through add, and
        // are shown with showDownloading instead of showVideo.
        auto* cell = new VideoCellView(offline->grid);
        cell->setParentViewController(offline);
        cell->showDownloading(record);
        EXPECT_EQ(cell->height(), 140);
        EXPECT_EQ(cell->nameText(), QStringLiteral("老街坊 第3集"));
        EXPECT_EQ(cell->statusText(), c.text);
        EXPECT_EQ(cell->percentText(), c.percent);
        EXPECT_EQ(cell->findChild<QLabel*>("downloadSpeedLabel")->isVisibleTo(cell), c.speed);
        EXPECT_EQ(cell->isProgressShown(), c.progress);
        EXPECT_EQ(cell->isResumeButtonShown(), c.resume);
        // A screen reader hears the title and what the cell shows of the job.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(cell);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("老街坊 第3集"));
        // Empty parts are dropped before joining. A complete record therefore gets an empty
        // description, and a waiting one gets only its status with no trailing comma.
        QStringList state{c.text, c.percent};
        state.removeAll(QString());
        EXPECT_EQ(face->text(QAccessible::Description), state.join(QStringLiteral("，")));
        delete cell;
    }

    // A running download moves on with the queue's reports; other records' reports pass by.
    auto record = std::make_shared<Downloading>();
    record->id = 7;
    record->status = DownloadStatusWaiting;
    auto* cell = new VideoCellView(offline->grid);
    cell->showDownloading(record);
    // The report is posted the way the download queue posts it: the record id, the state, a speed
    // in bytes and a progress percentage, all in the user-info map.
    auto report = [](int id, int state, int progress) {
        platform::NotificationCenter::defaultCenter().post(
            Notifications::kDownloadingStatusChanged, {},
            {{"downloadingId", id}, {"state", state}, {"speed", 2048}, {"progress", progress}});
    };
    // This report carries id 8, so the cell showing record 7 stays as it was.
    report(8, DownloadStatusDownloading, 90);
    EXPECT_EQ(cell->statusText(), QStringLiteral("等待中..."));
    report(7, DownloadStatusDownloading, 42);
    EXPECT_EQ(cell->statusText(), QStringLiteral("下载中..."));
    EXPECT_EQ(cell->percentText(), QStringLiteral("42%"));
    EXPECT_FALSE(cell->speedText().isEmpty());
    // The queue reports its job's own state number (2 while it runs): a
    // report always means the download runs.
    report(7, 2, 43);
    EXPECT_EQ(cell->statusText(), QStringLiteral("下载中..."));
    EXPECT_EQ(cell->percentText(), QStringLiteral("43%"));
    EXPECT_FALSE(cell->isResumeButtonShown());
}

TEST_F(Cells, ThumbnailComesFromTheDetailWhenTheListHasNone) {
    Holder* list = holder(VideoCellHolder::ListHolder);
    VideoPtr v = video("北京市召开专题发布会", 10);
    // The list video has no thumbnail URL, only a detail URL on the test service that carries id
    // 50001. The cell must fetch that detail to find a picture.
    v->videoInfoUrl = Setting::getVideoInfoUrl(3, service()->Url("/v/b/50001-1.html"));
    VideoCellView* cell = list->add(v, 10);
    ASSERT_TRUE(waitFor([&] { return cell->hasPicture(); }, 30));
    // The picture found in the detail is written back into the shared Video, not only into the
    // cell.
    EXPECT_FALSE(isEmptyText(v->thumbnailUrl));
    EXPECT_EQ(received("/api/getVideoInfo.php", {"50001"}).size(), 1u);

    // A cell of code 29 keeps its placeholder and asks nothing.
    VideoPtr other = video("联合国举行庆祝活动", 29);
    other->videoInfoUrl = Setting::getVideoInfoUrl(3, service()->Url("/v/b/50002-1.html"));
    VideoCellView* quiet = list->add(other, 29);
    // A fixed wait, because the test checks that nothing happens during it.
    settle(1.0);
    EXPECT_FALSE(quiet->hasPicture());
    EXPECT_TRUE(received("/api/getVideoInfo.php", {"50002"}).empty());
}

// A hostile picture server: a 13 KB PNG of 2000 x 2000 pixels is kept at
// the size the cell shows it, and picture bombs keep the placeholder.
TEST_F(Cells, PicturesAreKeptAtCellSizeAndPictureBombsAreRefused) {
    RouteServer pictures;
    // Counts requests across all routes, so the test can wait until every cell has asked before it
    // judges the refusals.
    std::atomic<int> served{0};
    const std::string big = SolidPng(2000, 2000), bomb = SolidPng(5600, 5600),
                      claim = PngHeaderOnly(100000, 100000);
    // Returns a handler that serves one set of bytes and counts each request it answers.
    auto serve = [&served](const std::string& bytes) {
        return [&served, &bytes](const httplib::Request&, httplib::Response& res) {
            res.set_content(bytes, "image/png");
            ++served;
        };
    };
    pictures.routes().Get("/big.png", serve(big));
    pictures.routes().Get("/bomb.png", serve(bomb));
    pictures.routes().Get("/claim.png", serve(claim));
    ASSERT_TRUE(pictures.start());

    struct Case { const char* what; const char* path; int code; bool shown; QSize size; };
    // Code 0 shows a 160 × 100 thumbnail and code 3 shows a 128 × 170 poster. The same 2000 × 2000
    // file is scaled to whichever shape the cell uses.
    const Case cases[] = {
        {"2000x2000 in a thumbnail", "/big.png", 0, true, QSize(160, 100)},
        {"2000x2000 in a poster", "/big.png", 3, true, QSize(128, 170)},
        {"5600x5600 bomb", "/bomb.png", 0, false, QSize()},
        {"header claiming 100000x100000", "/claim.png", 0, false, QSize()},
    };
    Holder* list = holder(VideoCellHolder::ListHolder);
    std::vector<VideoCellView*> cells;
    for (const Case& c : cases) {
        VideoPtr v = video(c.what, c.code);
        v->thumbnailUrl = pictures.base() + c.path;
        cells.push_back(list->add(v, c.code));
    }
    // Waiting on the server first makes sure the refused cells have downloaded their bytes, so
    // keeping the placeholder is a choice by the cell and not an answer that never came.
    ASSERT_TRUE(waitFor([&] { return served.load() == static_cast<int>(std::size(cases)); }, 30));
    ASSERT_TRUE(waitFor([&] { return cells[0]->hasPicture() && cells[1]->hasPicture(); }, 30));
    settle(1.0);  // the refused ones had their chance meanwhile
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cells[i]->hasPicture(), cases[i].shown);
        if (cases[i].shown) {
            EXPECT_EQ(cells[i]->thumbnail().size(), cases[i].size);
        }
    }
}

// A grid of thousands of videos makes cells only for the rows in and near
// the view, lets go of those scrolled far away, and shows a picture that
// came back into view from its cache, without asking again.
TEST_F(Cells, AGridMakesCellsOnlyNearTheView) {
    RouteServer pictures;
    std::atomic<int> asked{0};
    const std::string small = SolidPng(120, 90);
    pictures.routes().Get(R"(/p/(\d+).png)", [&](const httplib::Request&, httplib::Response& res) {
        ++asked;
        res.set_content(small, "image/png");
    });
    ASSERT_TRUE(pictures.start());
    Holder* list = holder(VideoCellHolder::ListHolder);
    // The setup runs on cells the grid creates by itself from addVideos. It gives them the same
    // parent and code that add gives its cells.
    list->grid->setCellSetup([list](VideoCellView* cell) {
        cell->setParentViewController(list);
        cell->setChannelType(0);
    });
    VideoList videos;
    for (int i = 0; i < 3000; ++i) {
        VideoPtr v = video("视频" + std::to_string(i), 0);
        v->thumbnailUrl = pictures.base() + "/p/" + std::to_string(i) + ".png";
        videos.push_back(v);
    }
    list->grid->addVideos(videos);
    list->grid->relayout();
    EXPECT_EQ(list->grid->itemCount(), 3000);
    EXPECT_EQ(list->grid->videos().size(), 3000u);
    // 3000 videos in four columns make 750 rows of 160, so the content is 120000 high even though
    // few cells exist.
    EXPECT_EQ(list->grid->contentHeight(), 750 * 160);
    const int made = static_cast<int>(list->grid->cells().size());
    EXPECT_GT(made, 0);
    // At most 80 cells, which is four columns by twenty rows, may exist at the top.
    EXPECT_LE(made, 4 * 20);
    ASSERT_TRUE(waitFor([&] { return list->grid->cells().first()->hasPicture(); }, 30));
    // The request count once the first picture is in. Later requests are measured from here.
    const int askedAtTop = asked.load();

    // To the end and back: cells follow the view, their number stays bounded.
    QScrollBar* bar = list->grid->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle(0.2);
    QList<VideoCellView*> atEnd = list->grid->cells();
    EXPECT_LE(atEnd.size(), 4 * 20);
    EXPECT_EQ(atEnd.last()->getVideo(), videos.back());
    // The last video, index 2999, sits in row 749 and column 3. Its position is therefore x = 39 +
    // 3 × 189 = 606 and y = 749 × 160.
    EXPECT_EQ(atEnd.last()->pos(), QPoint(39 + 3 * 189, 749 * 160));
    bar->setValue(0);
    settle(0.2);
    QList<VideoCellView*> atTop = list->grid->cells();
    EXPECT_LE(atTop.size(), 4 * 20);
    EXPECT_EQ(atTop.first()->getVideo(), videos.front());
    // The first cell was made again when the view came back. Its picture appears at once from the
    // cache, without a new request.
    EXPECT_TRUE(atTop.first()->hasPicture());
    settle(0.5);
    // Only the pictures at the end were asked for on the way.
    EXPECT_LE(asked.load() - askedAtTop, 4 * 20);
    // The cache key combines the URL with the target size and aspect mode. The stored image keeps
    // its 120 × 90 source size rather than being enlarged to the cell's 160 × 100.
    EXPECT_EQ(list->grid->pictureCache()->find(PictureCache::keyFor(*videos.front()->thumbnailUrl,
                                                                    {QSize(160, 100), Qt::IgnoreAspectRatio}))
                  .size(),
              QSize(120, 90));

    // Arrow keys reach a video whose cell was not made: it is made and focused.
    atTop.first()->setFocus();
    // Each Down key moves one row, which is four videos. Forty presses from video 0 reach video
    // 160, in row 40, well beyond the cells that existed at the top.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    auto* focused = qobject_cast<VideoCellView*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->getVideo(), videos[160]);
}

TEST_F(Cells, AnswersForARemovedCellReachNobody) {
    // Both the picture route and the detail route stall for 1200 ms, for up to five requests each,
    // so their answers come after the cells are deleted.
    control("/control/fault?match=/img/&demo_stall=1200&times=5");
    control("/control/fault?match=/api/getVideoInfo.php&demo_stall=1200&times=5");
    Holder* list = holder(VideoCellHolder::ListHolder);
    VideoPtr pictured = video("有图", 0);
    pictured->thumbnailUrl = service()->Url("/img/v50001_1.jpg");
    VideoPtr detailed = video("无图", 0);
    detailed->videoInfoUrl = Setting::getVideoInfoUrl(3, service()->Url("/v/b/50003-1.html"));
    QPointer<VideoCellView> a = list->add(pictured, 0);
    QPointer<VideoCellView> b = list->add(detailed, 0);
    // The cells are deleted only once both requests have reached the server, so the answers really
    // are on their way.
    ASSERT_TRUE(waitFor([&] { return received("/img/").size() + received("/api/getVideoInfo.php").size() >= 2; }));
    delete a.data();
    delete b.data();
    // 2.5 s is longer than the 1.2 s stall, so both answers arrive while the cells are gone. The
    // test fails by crashing if an answer reaches a deleted cell.
    settle(2.5);  // both answers arrive meanwhile
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
}

TEST_F(Cells, ATapWithoutNetworkShowsTheOfflineAlertAndOpensNothing) {
    // Swaps in a fixed not-reachable state for the whole test. The destructor puts the previous
    // state back even when an assertion leaves the test early.
    struct Offline {
        std::shared_ptr<platform::Reachability> previous = platform::Reachability::shared();
        Offline() { platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(platform::NotReachable, "")); }
        ~Offline() { platform::Reachability::setShared(previous); }
    } offline;
    Holder* list = holder(VideoCellHolder::ListHolder);
    VideoCellView* cell = list->add(video("北京新闻", 0), 0);
    click(cell);
    ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("未连上网，请观看离线视频!")) != nullptr; }, 5));
    // A short wait, so that a popover opened after the alert would also be seen.
    settle(0.2);
    EXPECT_EQ(_delegate->popover(), nullptr);
}

TEST_F(Cells, DeletingAFavouriteRemovesItsRowAndClosesTheGap) {
    Holder* offline = holder(VideoCellHolder::OfflineHolder);
    QList<VideoCellView*> cells;
    for (int i = 1; i <= 3; ++i) {
        VideoPtr v = video("收藏" + std::to_string(i), 4);
        v->videoId = 100 + i;
        v->videoInfoUrl = "http://127.0.0.1/detail/" + std::to_string(i);
        // Each row is stored under list 1 with videoId 101 to 103, so the deletion can be checked
        // in the database by id.
        ASSERT_TRUE(DatabaseHelper().insertVideo(*v, 1));
        VideoCellView* cell = offline->add(v, 4);
        // Showing the delete button puts the cell in edit mode, which the next click relies on.
        cell->setDeleteButtonVisible(true);
        cells << cell;
    }
    const QPoint firstPlace = cells[0]->pos();
    QPointer<VideoCellView> removed = cells[0];
    // In edit mode a click on the cell opens nothing.
    click(cells[1]);
    settle(0.3);
    EXPECT_EQ(_delegate->popover(), nullptr);

    click(cells[0]->findChild<QPushButton*>("videoDeleteButton"));
    settle(0.1);
    // Passes whether the deleted cell was destroyed or only hidden.
    EXPECT_TRUE(removed.isNull() || !removed->isVisible());
    EXPECT_EQ(offline->relayouts, 1);
    auto rows = DatabaseHelper().getVideos(1);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    for (const VideoPtr& row : *rows)
        EXPECT_NE(row->videoId, 101);
    EXPECT_EQ(offline->grid->cells().size(), 2);
    // The gap closes with an animation, so the second cell is given time to move into the first
    // cell's old position.
    EXPECT_TRUE(waitFor([&] { return cells[1]->pos() == firstPlace; }, 5));
}

}  // namespace
