// The player on a private session bus, as a desktop's media controls see it:
// its name comes with the first player and goes a moment after the last;
// the properties follow play, pause, seeks from either side, volume and the
// move to the next video; the methods drive the real player.
#include "tests/ui/desktop/desktop_fixture.h"

#include "ui/desktop/MprisService.h"

#include <cmath>

namespace {

QString trackOf(const QVariant& metadata)
{
    return metadata.toMap().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

}  // namespace

TEST_F(DesktopTest, MediaControlsFollowAndDriveThePlayer)
{
    const std::string first = TestMediaMp4(20);
    const std::string second = TestMedia("second.mp4", "-f lavfi -i testsrc2=size=320x180:rate=25 "
                                                       "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 12 "
                                                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 "
                                                       "-c:a aac -ac 2 -b:a 64k -f mp4");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    startSession();
    const QString name = QString::fromLatin1(MprisService::kServiceName);
    EXPECT_FALSE(nameOwned(name)) << "on the bus with no player";

    BusRecorder recorder;
    listen(recorder);
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(first)));
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 30));
    ASSERT_TRUE(waitFor([&] { return nameOwned(name); }, 10));

    // Who we are, and what plays.
    EXPECT_EQ(property(kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("VexaVideo HD"));
    EXPECT_EQ(property(kRoot, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("vexavideo"));
    EXPECT_TRUE(waitFor([&] { return property(kPlayer, QStringLiteral("PlaybackStatus")) == QStringLiteral("Playing"); },
                        10));
    ASSERT_TRUE(waitFor([&] { return player()->duration() > 19; }, 10));
    const QVariantMap metadata = property(kPlayer, QStringLiteral("Metadata")).toMap();
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("clip20.mp4"))
        << metadata.value(QStringLiteral("xesam:title")).toString().toStdString();
    EXPECT_NEAR(metadata.value(QStringLiteral("mpris:length")).toLongLong() / 1e6, player()->duration(), 0.01);
    const QString firstTrack = trackOf(metadata);
    EXPECT_TRUE(firstTrack.startsWith(QStringLiteral("/com/vexavideo/track/"))) << firstTrack.toStdString();
    EXPECT_TRUE(property(kPlayer, QStringLiteral("CanSeek")).toBool());
    EXPECT_FALSE(property(kPlayer, QStringLiteral("CanGoNext")).toBool()) << "no play list, no next";

    // Pause and play from the bus reach the player, and the bus hears the
    // state back.
    call(kPlayer, QStringLiteral("Pause"));
    EXPECT_TRUE(player()->overlay()->paused());
    EXPECT_TRUE(waitFor([&] { return recorder.lastChange(QStringLiteral("PlaybackStatus")) == QStringLiteral("Paused"); },
                        5));
    call(kPlayer, QStringLiteral("PlayPause"));
    EXPECT_FALSE(player()->overlay()->paused());
    EXPECT_TRUE(waitFor([&] { return recorder.lastChange(QStringLiteral("PlaybackStatus")) == QStringLiteral("Playing"); },
                        5));
    // The overlay's own pause is heard too.
    player()->overlay()->panelButtonClicked(OverlayViewController::kPause);
    EXPECT_TRUE(waitFor([&] { return recorder.lastChange(QStringLiteral("PlaybackStatus")) == QStringLiteral("Paused"); },
                        5));
    call(kPlayer, QStringLiteral("Play"));
    EXPECT_FALSE(player()->overlay()->paused());

    // Seeks: to a place of the current track, by an offset, and one the
    // overlay makes; a stale track's request is dropped.
    call(kPlayer, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(firstTrack)), QVariant::fromValue(qlonglong(12'000'000))});
    EXPECT_TRUE(waitFor([&] { return std::abs(player()->mediaPosition() - 12) < 1; }, 10)) << player()->mediaPosition();
    EXPECT_TRUE(waitFor([&] { return !recorder.seeks.isEmpty(); }, 5));
    if (!recorder.seeks.isEmpty()) {
        EXPECT_EQ(recorder.seeks.last(), 12'000'000);
    }
    const qlonglong position = property(kPlayer, QStringLiteral("Position")).toLongLong();
    EXPECT_NEAR(position / 1e6, 12, 1.5);
    call(kPlayer, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/com/vexavideo/track/9999"))),
          QVariant::fromValue(qlonglong(1'000'000))});
    call(kPlayer, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-10'000'000))});
    EXPECT_TRUE(waitFor([&] { return player()->mediaPosition() < 5; }, 10)) << player()->mediaPosition();
    const int seeksBefore = recorder.seeks.size();
    PumpUntil([] { return false; }, 1.6);  // past the settling of our own seek
    player()->seekTo(15);
    EXPECT_TRUE(waitFor([&] { return recorder.seeks.size() > seeksBefore && recorder.seeks.last() > 13'000'000; }, 5))
        << "the overlay's seek was not told";

    // Volume both ways.
    setProperty(kPlayer, QStringLiteral("Volume"), 0.4);
    EXPECT_EQ(player()->volume(), 40);
    player()->setVolume(70);
    EXPECT_TRUE(waitFor([&] { return std::abs(recorder.lastChange(QStringLiteral("Volume")).toDouble() - 0.7) < 1e-6; },
                        5));

    // Raise and quit reach the application.
    call(kRoot, QStringLiteral("Raise"));
    EXPECT_EQ(_raised, 1);
    call(kRoot, QStringLiteral("Quit"));
    EXPECT_TRUE(waitFor([&] { return _quits == 1; }, 5));

    // With a play list of two, next is offered; Next moves on (the
    // application answers the list's walk by playing the next entry).
    auto one = std::make_shared<Video>(), two = std::make_shared<Video>();
    one->title = "一";
    two->title = "二";
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, {},
                                                       {{Notifications::kVideoListKey, VideoList{one, two}}});
    EXPECT_TRUE(waitFor([&] { return recorder.lastChange(QStringLiteral("CanGoNext")) == QVariant(true); }, 5));
    int walks = 0;
    platform::NotificationCenter::defaultCenter().addObserver(this, Notifications::kPlayNext,
                                                              [&](const platform::Notification&) {
                                                                  walks++;
                                                                  _screens->openMedia(QString::fromStdString(second));
                                                              });
    call(kPlayer, QStringLiteral("Next"));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(walks, 1);
    ASSERT_TRUE(waitFor([&] {
        const QVariant changed = recorder.lastChange(QStringLiteral("Metadata"));
        return changed.isValid() && trackOf(changed) != firstTrack &&
               changed.toMap().value(QStringLiteral("xesam:title")) == QStringLiteral("second.mp4");
    }, 20));
    EXPECT_TRUE(nameOwned(name)) << "the name left while the list moved on";

    // Stop leaves the player; the name goes a moment later.
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 30));
    call(kPlayer, QStringLiteral("Stop"));
    EXPECT_EQ(player(), nullptr);
    EXPECT_TRUE(waitFor([&] { return recorder.lastChange(QStringLiteral("PlaybackStatus")) == QStringLiteral("Stopped"); },
                        5));
    EXPECT_TRUE(waitFor([&] { return !nameOwned(name); }, 10));
    EXPECT_EQ(_session->mpris(), nullptr);
}

TEST_F(DesktopTest, ASecondCopyTakesAnInstanceName)
{
    // Another program holds the plain name already.
    QDBusConnection other = _bus->connect();
    ASSERT_TRUE(other.registerService(QString::fromLatin1(MprisService::kServiceName)));
    startSession();
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(TestMediaMp4(20))));
    ASSERT_TRUE(waitFor([&] { return _session->mpris() && !_session->mpris()->serviceName().isEmpty(); }, 10));
    const QString instance = _session->mpris()->serviceName();
    EXPECT_EQ(instance, QStringLiteral("%1.instance%2")
                            .arg(QString::fromLatin1(MprisService::kServiceName))
                            .arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(nameOwned(instance));
}
