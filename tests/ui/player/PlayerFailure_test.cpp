// A stall or a lost network is not the end of a video: the player shows the
// wait as buffering, plays on when the bytes come, and when the engine gives
// up it says so, keeps the position the user last saw and never moves on to
// the next video by itself.
#include "tests/ui/player/player_fixture.h"

#include <csignal>

namespace {

constexpr int LONG_VIDEO_ID = 60001;

// A video of four parts (16 s) from `service`, written to `folder`: the
// first two come from clip a, the last two from clip b, so a fault on
// "/media/b/" hits the second half only.
std::string writeFourPartPlaylist(const DemoService& service, const std::string& folder)
{
    const std::string path = folder + "/four-parts.m3u8";
    std::ofstream out(path);
    out << "#EXTM3U\n#EXT-KAVO-SEEKMODE:vexahlv\n";
    for (const char* part : {"/media/a/part1.hlv", "/media/a/part2.hlv", "/media/b/part1.hlv", "/media/b/part2.hlv"})
        out << "#EXTINF:4,\n" << service.Url(part) << "\n";
    out << "#EXT-X-ENDLIST\n";
    return path;
}

nlohmann::json controlOf(const DemoService& service, const std::string& target)
{
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(20);
    auto res = client.Get(target);
    return res && res->status == 200 ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

}  // namespace

class PlayerFailureTest : public PlayerScreenTest {
protected:
    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        DatabaseHelper().setSetting("autoPlayNext", 1);
        for (const char* name : {Notifications::kPlayNext, Notifications::kPlayNextMini, Notifications::kPlayPre})
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification&) { _movedOn++; });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        DownloadHelper::getInstance()->getCatchManager()->SetStallTimeout(30000);
        PlayerScreenTest::TearDown();
    }

    // Plays the four-part video from `own` with a history entry at 0.
    VideoPtr playLongVideo(const DemoService& own)
    {
        auto video = std::make_shared<Video>();
        video->videoId = LONG_VIDEO_ID;
        video->title = "四段视频";
        video->playPosition = 0;
        DatabaseHelper().insertVideo(*video, 2);
        video->m3u8File = writeFourPartPlaylist(own, _home->path());
        EXPECT_TRUE(_screens->playVideo(video, nullptr));
        return video;
    }

    // Pumps until `done`, noting whether the buffering indicator showed.
    bool waitWatchingBuffering(const std::function<bool()>& done, double seconds)
    {
        return waitFor(
            [&] {
                if (player() && player()->overlay()->bufferLabel()->isVisible())
                    _bufferingShown = true;
                return done();
            },
            seconds);
    }

    int _movedOn = 0;
    bool _bufferingShown = false;
};

TEST_F(PlayerFailureTest, AStalledPartShowsBufferingAndPlaysOn)
{
    DemoService own;
    ASSERT_TRUE(own.Start());
    controlOf(own, "/control/fault?match=/media/b/part1&demo_stall=12000");
    playLongVideo(own);
    ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 40));
    KavoMovieViewController* screen = player();
    // The stall begins at 8 s: the pictures wait, the indicator shows, and
    // once the bytes come the video plays on past it.
    EXPECT_TRUE(waitWatchingBuffering([&] { return screen->mediaPosition() > 10; }, 60))
        << "did not play on after the stall";
    EXPECT_TRUE(_bufferingShown) << "no buffering indicator while the pictures waited";
    EXPECT_FALSE(screen->overlay()->bufferLabel()->isVisible()) << "the indicator stayed over a playing picture";
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(player(), screen);
}

TEST_F(PlayerFailureTest, AFailureKeepsThePositionShownAndNeverMovesOn)
{
    struct Case {
        const char* name;
        bool killService;  // else the engine gives up on a stall
    } cases[] = {{"stall the engine gives up on", false}, {"service killed mid-play", true}};
    // Long enough for the pictures to wait for the stalled part.
    DownloadHelper::getInstance()->getCatchManager()->SetStallTimeout(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _movedOn = 0;
        _bufferingShown = false;
        // The second half stalls (its parts are still on their way when the
        // service goes).
        DemoService own;
        ASSERT_TRUE(own.Start());
        controlOf(own, "/control/fault?match=/media/b/&demo_stall=120000");
        playLongVideo(own);
        ASSERT_TRUE(waitFor([&] { return player() && player()->hasOpened(); }, 40));
        KavoMovieViewController* screen = player();
        ASSERT_TRUE(waitFor([&] { return screen->mediaPosition() >= 5; }, 40));
        if (c.killService)
            ::kill(own.pid(), SIGKILL);
        ASSERT_TRUE(waitWatchingBuffering([] { return !AlertView::visibleAlerts().isEmpty(); }, 90))
            << "the failure was not shown";
        AlertView* alert = AlertView::visibleAlerts().first();
        EXPECT_EQ(alert->title(), QStringLiteral("播放失败"));
        if (!c.killService) {
            EXPECT_TRUE(_bufferingShown) << "no buffering indicator while the pictures waited";
        }
        EXPECT_FALSE(screen->overlay()->bufferLabel()->isVisible());
        // The time shown stays where the pictures stopped, and so does the
        // history: never "watched".
        EXPECT_GE(screen->overlay()->progress(), 5);
        EXPECT_LE(screen->overlay()->progress(), 8.5);
        const int stored = storedPosition(LONG_VIDEO_ID).value_or(-7);
        EXPECT_GE(stored, 5000);
        EXPECT_LE(stored, 8500);
        QPushButton* ok = alert->findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        PumpUntil([] { return false; }, 0.3);
        EXPECT_EQ(player(), nullptr);
        EXPECT_EQ(_movedOn, 0) << "a failure was followed by the next video";
        EXPECT_EQ(storedPosition(LONG_VIDEO_ID).value_or(-7), stored);
        DatabaseHelper().deleteVideo(LONG_VIDEO_ID, "", 2);
    }
}
