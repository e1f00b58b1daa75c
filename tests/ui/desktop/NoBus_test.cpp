// With no session bus at all the player works as before, and the keyboard's
// media keys on the window still drive it.
#include "tests/ui/player/player_fixture.h"

#include "ui/desktop/DesktopSession.h"
#include "ui/desktop/MediaKeys.h"

using NoBusTest = PlayerScreenTest;

namespace {

// A key as the window system hands it over (QTest knows no media keys).
void press(QWidget* widget, int key, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST_F(NoBusTest, MediaKeysDriveThePlayerWithoutABus)
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(DesktopSession::sessionBus().isConnected());
    auto session = std::make_unique<DesktopSession>(*_screens, _window.get(), DesktopSession::Host{});
    if (!saved.isEmpty())
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.constData(), 1);

    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(TestMediaMp4(20))));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 30));
    EXPECT_EQ(session->mpris(), nullptr);

    // The play key toggles, pause pauses, and a held key acts once.
    press(player()->overlay(), Qt::Key_MediaPlay);
    EXPECT_TRUE(player()->overlay()->paused());
    press(player()->overlay(), Qt::Key_MediaTogglePlayPause);
    EXPECT_FALSE(player()->overlay()->paused());
    press(player()->overlay(), Qt::Key_MediaPause);
    EXPECT_TRUE(player()->overlay()->paused());
    press(player()->overlay(), Qt::Key_MediaPause);
    EXPECT_TRUE(player()->overlay()->paused());
    press(player()->overlay(), Qt::Key_MediaPlay, true);
    EXPECT_TRUE(player()->overlay()->paused()) << "a repeated key acted";

    // A key pressed in another window is not ours.
    QWidget elsewhere;
    elsewhere.show();
    press(&elsewhere, Qt::Key_MediaPlay);
    EXPECT_TRUE(player()->overlay()->paused());

    // No play list: next does nothing and the player stays.
    press(player()->overlay(), Qt::Key_MediaNext);
    EXPECT_NE(player(), nullptr);

    // Stop leaves the player and keeps its place as the back button does.
    press(player()->overlay(), Qt::Key_MediaStop);
    EXPECT_EQ(player(), nullptr);
}

TEST_F(NoBusTest, BusServicesOnADisconnectedBusDoNothing)
{
    // A bus that went away: nothing registers, nothing is sent, the player
    // is not disturbed.
    auto session = std::make_unique<DesktopSession>(*_screens, _window.get(), DesktopSession::Host{},
                                                    QDBusConnection(QStringLiteral("never-connected")));
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(TestMediaMp4(20))));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 30));
    EXPECT_EQ(session->mpris(), nullptr);
    MprisService lone(*_screens, QDBusConnection(QStringLiteral("never-connected")), {});
    EXPECT_FALSE(lone.isRegistered());
    lone.watch();
    EXPECT_EQ(lone.playbackStatus(), QStringLiteral("Playing"));
    lone.seekAndTell(3);
    EXPECT_TRUE(waitFor([&] { return player()->mediaPosition() >= 2.5; }, 10));
}
