// What the player's badges and buttons say matches what plays: the
// buffering badge shows only while pictures wait, and a silent start says so.
#include "tests/ui/player/player_fixture.h"

#include "ui/player/CustomSlider.h"
#include "ui/player/EndedCover.h"

#include <QMouseEvent>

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

// The arrow keys move a paused picture (the step buttons rest while paused)
// and the new picture shows.
TEST_F(PlayerScreenTest, ArrowsMoveAPausedPicture)
{
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    auto* native = dynamic_cast<NativeMovieViewController*>(player());
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(waitFor([&] { return player()->duration() > 5; }, 20));
    player()->setPaused(true);
    PumpUntil([] { return false; }, 0.3);
    const double before = player()->mediaPosition();
    const uint64_t drawn = native->glviewcontroller()->view()->framesDrawn();
    QTest::keyClick(player()->overlay(), Qt::Key_Right);
    EXPECT_TRUE(waitFor([&] { return player()->mediaPosition() > before + 0.5; }, 10)) << "a paused step did not seek";
    EXPECT_TRUE(waitFor([&] { return native->glviewcontroller()->view()->framesDrawn() > drawn; }, 10))
        << "the paused picture did not change";
    EXPECT_TRUE(player()->overlay()->paused());
}

// A video embedded in a frame that ends with nothing after it leaves its
// last picture and a replay button, not a black box; replay plays it again.
TEST_F(PlayerScreenTest, AnEndedEmbeddedVideoOffersToReplay)
{
    DatabaseHelper db;
    if (!db.updataSetting("autoPlayNext", 0))
        db.setSetting("autoPlayNext", 0);
    control("/control/fault?match=/twitter/vt.php&demo_fail=500");  // no advertisement
    QWidget frame(_window.get());
    frame.setGeometry(10, 56, 650, 366);
    frame.show();
    ASSERT_TRUE(_screens->playVideoIn(demoVideo(), &frame));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened() && player()->duration() > 2; }, 40));
    player()->seekTo(player()->duration() - 1);
    ASSERT_TRUE(waitFor([&] { return player() == nullptr; }, 30)) << "the video did not end";
    EndedCover* cover = EndedCover::in(&frame);
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_TRUE(cover->replayButton()->isVisible());
    snapshot("player_ended_cover");
    const QImage shown = cover->grab().toImage();
    const QColor middle = shown.pixelColor(shown.width() / 4, shown.height() / 3);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 90) << "the cover is a black box";

    QTest::keyClick(cover, Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 40)) << "replay did not play";
    EXPECT_EQ(EndedCover::in(&frame), nullptr);
}

// The full-screen button offers what a press does, in and out of full
// screen; the help text covers the picture without the big play button
// showing through, which comes back with the help gone.
TEST_F(PlayerScreenTest, TheFullScreenButtonAndTheHelpShowTheirState)
{
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    QToolButton* full = player()->overlay()->fullScreenButton();
    EXPECT_EQ(full->toolTip(), QStringLiteral("全屏"));
    snapshot("player_small_controls");
    player()->toggleFullScreen();
    ASSERT_TRUE(waitFor([&] { return player()->isFullScreen(); }, 5));
    EXPECT_EQ(full->toolTip(), QStringLiteral("退出全屏"));
    snapshot("player_full_screen_controls");
    player()->overlay()->showToast(QStringLiteral("屏幕已锁定"));
    snapshot("player_toast");
    for (CustomSlider* slider : player()->overlay()->findChildren<CustomSlider*>()) {
        if (!slider->isVisible())
            continue;
        const QPointF at(slider->width() * 0.6, slider->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
        snapshot("player_slider_tip");
    }
    player()->toggleFullScreen();
    ASSERT_TRUE(waitFor([&] { return !player()->isFullScreen(); }, 5));
    EXPECT_EQ(full->toolTip(), QStringLiteral("全屏"));

    player()->overlay()->panelButtonClicked(OverlayViewController::kHelp);
    ASSERT_TRUE(waitFor([&] { return player()->overlay()->paused(); }, 5));
    PumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(player()->overlay()->helpView()->isVisible());
    EXPECT_FALSE(player()->overlay()->bigPausedButton()->isVisible()) << "the big button shows through the help";
    snapshot("player_help");
    QTest::keyClick(player()->overlay(), Qt::Key_Escape);
    EXPECT_FALSE(player()->overlay()->helpView()->isVisible());
    EXPECT_TRUE(player()->overlay()->bigPausedButton()->isVisible());
}
