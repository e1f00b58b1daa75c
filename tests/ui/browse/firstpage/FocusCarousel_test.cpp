// What plays: clicking the focus carousel (a video opens its detail, an
// editorial item its web page, the live item, which has no web page, plays
// its stream) and a cell with "autoFullScreen" on. The player screen is not
// part of these screens, so a recording one stands in.
#include "tests/ui/browse/browse_fixture.h"

#include "app/store/DatabaseHelper.h"
#include "platform/SystemBrowser.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/channels/ChannelButtonView.h"
#include "ui/browse/channels/ChannelViewController.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/browse/lists/VideoListViewController.h"
#include "ui/kit/Kit.h"
#include "ui/kit/PagedCarousel.h"
#include "ui/shell/MPTabBarController.h"

namespace {

// The fixture and the recording screens share one Played through a shared_ptr. The test can then
// read what was played even though the screens object is handed to the base fixture.
struct Played {
    std::vector<VideoPtr> videos;
};

// Only playVideo is overridden, so every other screen comes from ApplicationScreens. Returning
// true reports the playback as started, and nothing is shown.
class RecordingScreens : public ApplicationScreens {
public:
    explicit RecordingScreens(std::shared_ptr<Played> played) : _played(std::move(played)) {}
    bool playVideo(const VideoPtr& video, ViewController*) override {
        _played->videos.push_back(video);
        return true;
    }

private:
    std::shared_ptr<Played> _played;
};

class FocusCarousel : public BrowseFixture {
protected:
    // The recorder gets the same Played object as _played, so every playVideo call the app makes
    // is visible to the test body.
    std::unique_ptr<ApplicationScreens> makeScreens() override { return std::make_unique<RecordingScreens>(_played); }
    void SetUp() override {
        BrowseFixture::SetUp();
        // Pages that the app would open in the system browser are collected in _opened instead.
        // Returning true reports the open as done.
        platform::setBrowserOpener([this](const std::string& url) {
            _opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The opener is cleared before the base teardown, so no later test calls a lambda that
        // captures this destroyed fixture.
        platform::setBrowserOpener(nullptr);
        BrowseFixture::TearDown();
    }
    // The Played object is created with the fixture, before SetUp runs. It therefore already
    // exists whenever the base fixture asks makeScreens for the screens.
    std::shared_ptr<Played> _played = std::make_shared<Played>();
    std::vector<std::string> _opened;
};

TEST_F(FocusCarousel, EachKindOfItemOpensWhatItHas) {
    auto* page = find<FirstPageViewController>();
    ASSERT_TRUE(waitFor([&] { return page->carousel() && !page->isWaiting(); }));
    const VideoList items = page->focusList();
    // -1 means "not found". A live item is manual, has no shareUrl and has a playUrl; the last
    // such item wins. An editorial item is the first manual item with a shareUrl. A video is the
    // first item that is not manual.
    int live = -1, editorial = -1, video = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[i]->isManual() && isEmptyText(items[i]->shareUrl) && !isEmptyText(items[i]->playUrl))
            live = i;
        else if (items[i]->isManual() && !isEmptyText(items[i]->shareUrl) && editorial < 0)
            editorial = i;
        else if (!items[i]->isManual() && video < 0)
            video = i;
    }
    // Only the live item is required. The editorial and video checks below are skipped when the
    // list has no such item.
    ASSERT_GE(live, 0) << "the demo's focus list has its live item";

    // The live item goes through the carousel's own key handling: its current page is set, then
    // Return is pressed, instead of calling focusPageClicked.
    page->carousel()->setCurrentIndex(live);
    QTest::keyClick(page->carousel(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !_played->videos.empty(); }, 5));
    // The live item's playUrl reaches the player as the m3u8File of the video it is given.
    EXPECT_EQ(_played->videos.back()->m3u8File, items[live]->playUrl);
    EXPECT_TRUE(_opened.empty());

    if (editorial >= 0) {
        page->focusPageClicked(editorial);
        // The editorial page opens synchronously, so _opened is checked without waiting.
        ASSERT_EQ(_opened.size(), 1u);
        EXPECT_EQ(_opened.back(), *items[editorial]->shareUrl);
    }
    if (video >= 0) {
        page->focusPageClicked(video);
        // An ordinary video opens its detail in the delegate's popover, which appears
        // asynchronously.
        EXPECT_TRUE(waitFor([&] { return _delegate->popover() != nullptr; }, 5));
    }
    // An editorial item with neither address does nothing.
    auto bare = std::make_shared<Video>();
    bare->channelType = 24;
    const size_t playedBefore = _played->videos.size(), openedBefore = _opened.size();
    // The item is appended to the same list the page reads, so the last index passed to
    // focusPageClicked refers to it.
    const_cast<VideoList&>(page->focusList()).push_back(bare);
    page->focusPageClicked(static_cast<int>(page->focusList().size()) - 1);
    // Nothing is expected to happen, so a fixed wait replaces a condition before the counts are
    // compared.
    settle(0.2);
    EXPECT_EQ(_played->videos.size(), playedBefore);
    EXPECT_EQ(_opened.size(), openedBefore);
}

TEST_F(FocusCarousel, EveryPageGetsItsPictureAsItArrivesEvenWhenOneFails) {
    // One focus picture fails; the others still replace their placeholders.
    control("/control/fault?match=/img/p4001&demo_fail=404");
    auto* page = find<FirstPageViewController>();
    ASSERT_TRUE(waitFor([&] { return page->carousel() && !page->isWaiting(); }));
    const QImage placeholder = kit::picture(QStringLiteral("gallery_default")).toImage();
    const int count = page->carousel()->count();
    ASSERT_GT(count, 5);  // more than the five the carousel once waited for
    // One picture is expected to fail, so the wait is for count - 1 arrivals, with a 30 second
    // limit.
    ASSERT_TRUE(waitFor([&] { return page->focusPicturesArrived() >= count - 1; }, 30));
    // The extra wait lets any late repaint land before each page is compared with the placeholder.
    settle(0.5);
    for (int i = 0; i < count; ++i) {
        const bool failed = textOrEmpty(page->focusList()[i]->thumbnailUrl).find("p4001") != std::string::npos;
        // A page shows the placeholder exactly when its thumbnail URL names the failing picture.
        // The check compares pixels through QImage equality.
        EXPECT_EQ(page->focusPicture(i).toImage() == placeholder, failed) << "page " << i;
    }
}

TEST_F(FocusCarousel, WithAutoFullScreenACellPlaysAtOnceAndTheListPanelHides) {
    // The setting is stored before any screen is opened, and the cell click reads it.
    ASSERT_TRUE(DatabaseHelper().updataSetting("autoFullScreen", 1));
    _delegate->tabBarController()->setSelectedIndex(1);
    auto* chooser = qobject_cast<ChannelViewController*>(_delegate->tabBarController()->selectedViewController());
    ASSERT_NE(chooser, nullptr);
    // Only buttons whose channelTag is 0 are clicked.
    for (ChannelButtonView* button : chooser->channelButtons())
        if (button->channelTag() == 0)
            click(button);
    VideoListViewController* list = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The list is reached through the channel popover's view controller. The wait holds until
        // that list has finished loading and has at least one cell.
        list = _delegate->channelPopover() ? qobject_cast<VideoListViewController*>(_delegate->channelPopover()->viewController())
                                           : nullptr;
        return list && !list->isWaiting() && !list->grid()->cells().isEmpty();
    }));
    VideoCellView* cell = list->grid()->cells().first();
    click(cell);
    ASSERT_TRUE(waitFor([&] { return !_played->videos.empty(); }, 5));
    EXPECT_EQ(_played->videos.back(), cell->getVideo());
    // With autoFullScreen on, the click plays the video at once. The channel list panel is hidden
    // and no detail popover is opened.
    EXPECT_FALSE(_delegate->channelPopover()->isVisible());
    EXPECT_EQ(_delegate->popover(), nullptr);
}

}  // namespace
