// The system movie player (libmpv in a GL widget): a served MP4 of the
// four-colour pattern read back from the widget, web addresses told from
// files, and the switch to the engine player when the movie player fails.
#include "tests/support/main_loop.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"
#include "ui/kit/AlertView.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/GLViewController.h"
#include "ui/player/MpvView.h"
#include "ui/player/NativeMovieViewController.h"
#include "ui/player/OverlayViewController.h"
#include "ui/player/PlayerPaths.h"
#include "ui/player/PlayerScreens.h"
#include "ui/player/SystemMovieViewController.h"
#include "ui/player/openglview.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// An MP4 of the pattern: red, lime / blue, white quadrants, 8 s.
std::string patternMp4()
{
    // The quadrants are 160×90 each in a 320×180 frame. -qp 0 encodes without loss, so the colours
    // survive, and +faststart puts the index first so a served copy can start playing before it
    // has fully arrived.
    return TestMedia("system_pattern.mp4",
                     "-f lavfi -i color=black:s=320x180:r=25:d=8 -vf "
                     "\"drawbox=x=0:y=0:w=160:h=90:c=red:t=fill,drawbox=x=160:y=0:w=160:h=90:c=lime:t=fill,"
                     "drawbox=x=0:y=90:w=160:h=90:c=blue:t=fill,drawbox=x=160:y=90:w=160:h=90:c=white:t=fill\" "
                     "-c:v libx264 -qp 0 -pix_fmt yuv420p -movflags +faststart");
}

bool near(QRgb pixel, int r, int g, int b)
{
    // A tolerance of 40 per channel absorbs the YUV 4:2:0 conversion and scaling.
    return std::abs(qRed(pixel) - r) <= 40 && std::abs(qGreen(pixel) - g) <= 40 && std::abs(qBlue(pixel) - b) <= 40;
}

// Each test gets a temporary home served over HTTP with range support. It also gets a shown
// 640×360 host window that alerts attach to, and env settings for mpv's null audio output and
// logging.
class SystemPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is set before any PlayerScreens exists to read it.
        setenv("VEXA_MPV_AO", "null", 1);
        setenv("VEXA_LOG", "0", 1);
        _home = std::make_unique<TempDir>();
        setenv("VEXA_HOME", _home->path().c_str(), 1);
        const std::string clip = patternMp4();
        ASSERT_FALSE(clip.empty());
        // The pattern is copied into the served home so it answers at /pattern.mp4.
        std::filesystem::copy_file(clip, _home->path() + "/pattern.mp4");
        _server = std::make_unique<RangeFileServer>(_home->path());
        _window.resize(640, 360);
        _window.show();
        AlertView::setHostWindow(&_window);
    }
    void TearDown() override
    {
        // Leftover alerts are dismissed first. The screens are destroyed, and a 0.1 s pump (its
        // predicate never true) lets pending events run. Only then are the host window unhooked
        // and the server and folder removed.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        _screens.reset();
        PumpUntil([] { return false; }, 0.1);
        AlertView::setHostWindow(nullptr);
        _server.reset();
        _home.reset();
    }

    std::unique_ptr<TempDir> _home;
    std::unique_ptr<RangeFileServer> _server;
    QWidget _window;
    std::unique_ptr<PlayerScreens> _screens;
};

}  // namespace

TEST(SystemPlayer, WebAddressesAreToldFromFiles)
{
    struct Case {
        const char* path;
        bool web;
    } cases[] = {{"HTTP://x", true},          {"http://", false},       {"https://a.example/v.m3u8", true},
                 {"HtTpS://a", true},         {"/tmp/http://x", false}, {"file:///tmp/a.mp4", false},
                 {"http:/x.mp4/long", false}, {"https://", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SystemMovieViewController::isWebUrl(c.path), c.web) << c.path;
}

TEST_F(SystemPlayerTest, PlaysAServedMp4IntoTheWidget)
{
    _screens = std::make_unique<PlayerScreens>(&_window);
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(_server->url("/pattern.mp4"))));
    auto* system = dynamic_cast<SystemMovieViewController*>(_screens->player());
    ASSERT_NE(system, nullptr) << "a web address did not go to the system player";
    // Waits until the player has opened and drawn at least 3 frames, up to 60 s.
    ASSERT_TRUE(PumpUntil([&] { return system->hasOpened() && system->movieView()->framesDrawn() >= 3; }, 60));
    system->setPaused(true);
    // Pausing and then pumping for 0.5 s lets the last frame settle before the framebuffer is
    // read.
    PumpUntil([] { return false; }, 0.5);
    QImage image = system->movieView()->grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    const int w = image.width(), h = image.height();
    // Each quadrant is sampled at its centre: in a 640-wide grab that is x = 160 and x = 480.
    EXPECT_TRUE(near(image.pixel(w / 4, h / 4), 255, 0, 0));
    EXPECT_TRUE(near(image.pixel(3 * w / 4, h / 4), 0, 255, 0));
    EXPECT_TRUE(near(image.pixel(w / 4, 3 * h / 4), 0, 0, 255));
    EXPECT_TRUE(near(image.pixel(3 * w / 4, 3 * h / 4), 255, 255, 255));
    // The clip was made with d=8.
    EXPECT_NEAR(system->duration(), 8, 0.5);
}

TEST_F(SystemPlayerTest, AnErrorHandsTheVideoToTheEngine)
{
    // The first answer fails; the engine's own request then gets the file.
    RangeFileServer::Fault fault;
    fault.status = 500;
    // Only the first response is a 500; later requests are served normally.
    fault.times = 1;
    _server->SetFault("/pattern.mp4", fault);
    _screens = std::make_unique<PlayerScreens>(&_window);
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(_server->url("/pattern.mp4"))));
    // A web address goes to the system player first; the switch happens only after it fails.
    ASSERT_NE(dynamic_cast<SystemMovieViewController*>(_screens->player()), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<NativeMovieViewController*>(_screens->player()) != nullptr; }, 60))
        << "no switch to the engine";
    auto* native = dynamic_cast<NativeMovieViewController*>(_screens->player());
    ASSERT_TRUE(PumpUntil([&] { return native->hasOpened(); }, 60));
    // The handover happens without any alert.
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

namespace {

// The pattern cut into an HLS recording of 2-second segments named
// relative to the playlist, in `folder`; the playlist's path.
std::string patternRecording(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const std::string playlist = folder + "/v.m3u8";
    // Segments are cut every 2 s or later, and hls_list_size 0 keeps every entry in a VOD
    // playlist. Entries are named relative to the playlist. Returns an empty string if ffmpeg
    // fails.
    const std::string command = "ffmpeg -y -v error -i '" + patternMp4() +
                                "' -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod '" + playlist + "'";
    return RunCommand(command) == 0 ? playlist : std::string();
}

size_t filesIn(const std::string& folder)
{
    // The error_code overloads make a missing folder count as 0 instead of throwing.
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        count++;
    return count;
}

}  // namespace

TEST_F(SystemPlayerTest, AWebPlaylistFallsBackToTheEnginesOwnFetchAndLeavesNothingBehind)
{
    ASSERT_FALSE(patternRecording(_home->path() + "/hls").empty());
    // The movie player's request fails; the engine fetches the playlist
    // itself, through the download queue's manager, into a folder of the
    // player's own, and plays its entries from there.
    RangeFileServer::Fault fault;
    fault.status = 500;
    fault.times = 1;
    _server->SetFault("/hls/v.m3u8", fault);
    const std::string url = _server->url("/hls/v.m3u8");
    // The folder expected for this URL is worked out before opening, to compare with the job's
    // folder.
    const std::string folder = PlayerPaths::webPlaylistFolder(url);
    ASSERT_FALSE(folder.empty());
    _screens = std::make_unique<PlayerScreens>(&_window);
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(url)));
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<NativeMovieViewController*>(_screens->player()) != nullptr; }, 60))
        << "no switch to the engine";
    auto* native = dynamic_cast<NativeMovieViewController*>(_screens->player());
    ASSERT_TRUE(PumpUntil([&] { return native->hasOpened() && native->glviewcontroller()->view()->framesDrawn() >= 3; }, 60));
    EXPECT_EQ(native->glviewcontroller()->mediaType(), 1) << "FFmpeg read the web playlist, not the engine";
    EXPECT_EQ(native->glviewcontroller()->jobFolder(), folder);
    EXPECT_GE(filesIn(folder), 2u) << "the playlist and its first entry are kept in the player's folder";
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());

    _screens->closePlayer();
    // drain() waits for the engine's closing work, so the folder's removal has finished before the
    // check.
    EngineCloser::instance().drain();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the fetched playlist and entries stayed";
}

TEST_F(SystemPlayerTest, ALocalRecordingWithRelativeSegmentsPlays)
{
    const std::string playlist = patternRecording(_home->path() + "/recording");
    ASSERT_FALSE(playlist.empty());
    // The count is taken before playing, so any file added to or removed from the folder shows up
    // afterwards.
    const size_t files = filesIn(_home->path() + "/recording");
    _screens = std::make_unique<PlayerScreens>(&_window);
    ASSERT_TRUE(_screens->openMedia(QString::fromStdString(playlist)));
    auto* native = dynamic_cast<NativeMovieViewController*>(_screens->player());
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return native->hasOpened() && native->glviewcontroller()->view()->framesDrawn() >= 3; }, 60))
        << "the recording did not play";
    native->setPaused(true);
    PumpUntil([] { return false; }, 0.5);
    const QImage image = native->glviewcontroller()->view()->grabFramebuffer();
    const int w = image.width(), h = image.height();
    EXPECT_TRUE(near(image.pixel(w / 4, h / 4), 255, 0, 0)) << "top left";
    EXPECT_TRUE(near(image.pixel(3 * w / 4, 3 * h / 4), 255, 255, 255)) << "bottom right";
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // Closing must leave a local recording as it was, unlike a fetched web playlist.
    _screens->closePlayer();
    EngineCloser::instance().drain();
    EXPECT_TRUE(std::filesystem::exists(playlist)) << "the user's own recording was deleted";
    EXPECT_EQ(filesIn(_home->path() + "/recording"), files) << "files were added to or taken from the user's folder";
}
