// What the player's badges and buttons say matches what plays: the
// buffering badge shows only while pictures wait, and a silent start says so.
#include "tests/ui/player/player_fixture.h"

// A live stream reports its queue refilling (308) while the pictures already
// queued still play; the badge belongs to a picture that stands still.
TEST_F(PlayerScreenTest, TheBufferingBadgeShowsOnlyWhilePicturesWait)
{
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    auto* native = dynamic_cast<NativeMovieViewController*>(player());
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(waitFor([&] { return native->glviewcontroller()->view()->framesDrawn() >= 3; }));
    QLabel* badge = player()->overlay()->bufferLabel();

    native->notify(308, 0);
    bool shown = false;
    PumpUntil([&] {
        shown = shown || badge->isVisible();
        return false;
    }, 1.0);
    EXPECT_FALSE(shown) << "the badge blinked over a playing picture";

    // The pictures stop (as when the bytes stop): now the badge tells it.
    native->glviewcontroller()->pauseVideo();
    native->notify(308, 0);
    EXPECT_TRUE(waitFor([&] { return badge->isVisible(); }, 5));
    EXPECT_EQ(badge->text(), QStringLiteral("0%"));
    native->notify(308, 100);
    EXPECT_TRUE(waitFor([&] { return !badge->isVisible(); }, 5));
}

TEST_F(PlayerScreenTest, ASilentStartIsToldOnceAndShownOnTheVolumeButton)
{
    DatabaseHelper().setSetting("playerVolume", 0);
    ASSERT_TRUE(_screens->playVideo(demoVideo(), nullptr));
    auto told = [] {
        int count = 0;
        for (AlertView* alert : AlertView::visibleAlerts())
            count += alert->message() == QStringLiteral("当前音量很低哦!");
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return told() == 1; }, 30)) << "a silent start was not told";
    EXPECT_EQ(AlertView::visibleAlerts().front()->buttonTitles(), QStringList{QStringLiteral("确定")});
    ASSERT_TRUE(waitFor([&] { return player() && player()->isAdPlaying() && player()->hasOpened(); }));
    EXPECT_TRUE(player()->overlay()->volumeButton()->property("silent").toBool());
    // The video after the advertisement is the same start.
    player()->overlay()->panelButtonClicked(OverlayViewController::kBack);
    ASSERT_TRUE(waitFor([&] { return player() && !player()->isAdPlaying() && player()->hasOpened(); }));
    EXPECT_EQ(told(), 1);
    EXPECT_TRUE(player()->overlay()->volumeButton()->property("silent").toBool());
}
