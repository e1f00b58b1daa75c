// The video surface with real GL: a synthetic producer on a worker thread
// stands in for the engine's video thread, then real clips of a four-colour
// pattern decoded by the engine are read back from the widget.
#include "ui/player/EngineCloser.h"
#include "ui/player/GLViewController.h"
#include "ui/player/openglview.h"

#include "engine/api/catcher_manager.h"
#include "engine/api/ffp_api.h"
#include "engine/download/catcher.h"
#include "tests/support/main_loop.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

struct Rgb {
    int r, g, b;
};

::testing::AssertionResult near(QRgb pixel, Rgb want, int tolerance = 24)
{
    if (std::abs(qRed(pixel) - want.r) <= tolerance && std::abs(qGreen(pixel) - want.g) <= tolerance &&
        std::abs(qBlue(pixel) - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << qRed(pixel) << "," << qGreen(pixel) << "," << qBlue(pixel)
                                         << ") want (" << want.r << "," << want.g << "," << want.b << ")";
}

constexpr Rgb RED{255, 0, 0}, LIME{0, 255, 0}, BLUE{0, 0, 255}, WHITE{255, 255, 255}, BLACK{0, 0, 0};

// The four quadrants' centres of `image` (the picture filling it).
void expectQuadrants(const QImage& image)
{
    const int w = image.width(), h = image.height();
    EXPECT_TRUE(near(image.pixel(w / 4, h / 4), RED)) << "top left";
    EXPECT_TRUE(near(image.pixel(3 * w / 4, h / 4), LIME)) << "top right";
    EXPECT_TRUE(near(image.pixel(w / 4, 3 * h / 4), BLUE)) << "bottom left";
    EXPECT_TRUE(near(image.pixel(3 * w / 4, 3 * h / 4), WHITE)) << "bottom right";
    // The edges carry the picture's own colours: no tinted last row or column
    // from chroma that was never uploaded.
    EXPECT_TRUE(near(image.pixel(w / 4, h - 1), BLUE, 40)) << "bottom row";
    EXPECT_TRUE(near(image.pixel(w - 1, 3 * h / 4), WHITE, 40)) << "right column";
    EXPECT_TRUE(near(image.pixel(w - 1, h / 4), LIME, 40)) << "right column, top";
}

// Plays the engine's part: a thread that makes its context current, hands
// pictures over and releases its context.
class Producer {
public:
    Producer(GLViewController& surface, int pixelFormat) : _surface(surface), _format(pixelFormat) {}
    ~Producer() { join(); }

    // Starts the thread; it sends `frames` copies of the picture.
    void run(std::vector<uint8_t> y, std::vector<uint8_t> u, std::vector<uint8_t> v, int width, int height,
             int stride, int wdiv, int hdiv, int frames)
    {
        _thread = std::thread([=, this] {
            void* context = _surface.initEGLOnThread(_format);
            _contextMade = context != nullptr;
            for (int i = 0; context && i < frames; i++) {
                _surface.drawVideoFrame(y.data(), u.empty() ? nullptr : u.data(), v.empty() ? nullptr : v.data(),
                                        width, height, stride, wdiv, hdiv);
                _sent++;
            }
            GLViewController::releaseProducer(context);
            _done = true;
        });
    }
    void join()
    {
        if (_thread.joinable())
            _thread.join();
    }
    int sent() const { return _sent; }
    bool done() const { return _done; }
    bool contextMade() const { return _contextMade; }

private:
    GLViewController& _surface;
    int _format;
    std::thread _thread;
    std::atomic<int> _sent{0};
    std::atomic<bool> _done{false};
    std::atomic<bool> _contextMade{false};
};

// Planes of a solid colour in 4:2:0 with the given luma stride.
struct Planes {
    std::vector<uint8_t> y, u, v;
};
Planes solid420(int width, int height, int stride, uint8_t Y, uint8_t U, uint8_t V)
{
    (void)width;
    const int cstride = stride / 2, crows = (height + 1) / 2;
    return {std::vector<uint8_t>(size_t(stride) * height, Y), std::vector<uint8_t>(size_t(cstride) * crows, U),
            std::vector<uint8_t>(size_t(cstride) * crows, V)};
}

}  // namespace

TEST(GLViewController, TextureSizesAndCoordinatesFollowTheStride)
{
    GLViewController surface;  // never shown: pictures are taken off the queue as they come
    Producer producer(surface, AV_PIX_FMT_YUV420P);
    Planes red = solid420(640, 360, 672, 81, 90, 240);
    producer.run(red.y, red.u, red.v, 640, 360, 672, 2, 2, 1);
    ASSERT_TRUE(PumpUntil([&] { return producer.done() && surface.queue().onScreen() >= 0; }, 30));
    ASSERT_TRUE(producer.contextMade());
    const int index = surface.queue().onScreen();
    ASSERT_GE(index, 0);
    const TextureQueue::TextureSet& set = surface.queue().set(index);
    EXPECT_EQ(set.textureWidth[0], 1024);
    EXPECT_EQ(set.textureHeight[0], 512);
    EXPECT_EQ(set.textureWidth[1], 512);
    EXPECT_EQ(set.textureHeight[1], 256);
    EXPECT_FLOAT_EQ(set.s, 640.f / 1024 - 0.5f / 1024);
    EXPECT_FLOAT_EQ(set.t, 360.f / 512 - 0.5f / 512);
}

TEST(GLViewController, ThirdPictureWaitsForADrawAndAbortReleasesIt)
{
    // The queue alone, with the producer's own context and no consumer.
    TextureQueue queue;
    QOffscreenSurface offscreen;
    offscreen.create();
    std::atomic<int> pushed{0};
    std::atomic<bool> finished{false};
    std::vector<uint8_t> pixels(size_t(64) * 32 * 3, 200);
    std::thread producer([&] {
        QOpenGLContext context;
        context.setShareContext(QOpenGLContext::globalShareContext());
        if (!context.create() || !context.makeCurrent(&offscreen)) {
            finished = true;
            return;
        }
        for (int i = 0; i < 3; i++)
            if (queue.push(context.extraFunctions(), TextureQueue::Rgb24, false, pixels.data(), nullptr, nullptr, 64,
                           32, 64 * 3, 3, 1))
                pushed++;
        context.doneCurrent();
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return pushed >= 2; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pushed.load(), 2) << "a third picture went in while two waited";
    EXPECT_FALSE(finished.load());
    queue.abort();
    producer.join();  // returns only because the abort woke the producer
    EXPECT_EQ(pushed.load(), 2);
    EXPECT_TRUE(finished.load());
}

TEST(GLViewController, DrawsThePictureUprightEvenWithRowsHandedBottomUp)
{
    QWidget window;
    window.resize(64, 64);
    GLViewController surface(&window);
    surface.view()->setGeometry(0, 0, 64, 64);
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return surface.view()->isValid(); }, 30));

    // RGB24, 64 x 64: the top half red, the bottom half blue, handed over
    // with a negative stride (the first row pointer is the top row).
    const int w = 64, h = 64, stride = w * 3;
    std::vector<uint8_t> rows(size_t(stride) * h);
    for (int row = 0; row < h; row++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = rows.data() + size_t(row) * stride + size_t(x) * 3;
            p[0] = row < h / 2 ? 255 : 0;
            p[2] = row < h / 2 ? 0 : 255;
        }
    // Memory holds the bottom row first; the top row is the last.
    std::vector<uint8_t> bottomUp(rows.size());
    for (int row = 0; row < h; row++)
        std::copy_n(rows.data() + size_t(row) * stride, stride, bottomUp.data() + size_t(h - 1 - row) * stride);
    const uint8_t* top = bottomUp.data() + size_t(h - 1) * stride;

    void* token = nullptr;
    std::thread producer([&] {
        token = surface.initEGLOnThread(AV_PIX_FMT_RGB24);
        if (token)
            surface.drawVideoFrame(top, nullptr, nullptr, w, h, -stride, 3, 1);
        GLViewController::releaseProducer(token);
    });
    producer.join();
    ASSERT_TRUE(PumpUntil([&] { return surface.view()->framesDrawn() >= 1; }, 30));
    QImage image = surface.view()->grabFramebuffer();
    EXPECT_TRUE(near(image.pixel(32, 8), RED));
    EXPECT_TRUE(near(image.pixel(32, 56), BLUE));
}

// Clips of the four-colour pattern (red, lime / blue, white) in each format
// the engine hands over, decoded and drawn, then read back.
struct ClipCase {
    const char* name;
    const char* encode;  // ffmpeg output options
    int width, height;
};

class DecodedClip : public ::testing::TestWithParam<ClipCase> {};

std::string patternClip(const ClipCase& c)
{
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string hw = std::to_string(c.width / 2), hh = std::to_string(c.height / 2);
    const std::string args = "-f lavfi -i color=black:s=" + size + ":r=25:d=3 -vf \"drawbox=x=0:y=0:w=" + hw + ":h=" +
                             hh + ":c=red:t=fill,drawbox=x=" + hw + ":y=0:w=iw-" + hw + ":h=" + hh +
                             ":c=lime:t=fill,drawbox=x=0:y=" + hh + ":w=" + hw + ":h=ih-" + hh +
                             ":c=blue:t=fill,drawbox=x=" + hw + ":y=" + hh + ":w=iw-" + hw + ":h=ih-" + hh +
                             ":c=white:t=fill\" " + c.encode;
    return TestMedia(std::string("pattern_") + c.name + ".nut", args);
}

TEST_P(DecodedClip, QuadrantsKeepTheirColoursAlsoAfterAResizeWhilePaused)
{
    const ClipCase& c = GetParam();
    std::string clip = patternClip(c);
    ASSERT_FALSE(clip.empty());

    QWidget window;
    window.resize(c.width, c.height);
    GLViewController surface(&window);
    surface.view()->setGeometry(0, 0, c.width, c.height);
    surface.setFrameType(GLViewController::Stretch);
    window.show();
    ASSERT_TRUE(surface.LoadVideo(clip, "", 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return surface.view()->framesDrawn() >= 5; }, 60)) << "no pictures drawn";
    surface.pauseVideo();
    PumpUntil([] { return false; }, 0.3);
    expectQuadrants(surface.view()->grabFramebuffer());

    // A layout change while paused redraws the kept picture, not black.
    window.resize(c.width * 3 / 2, c.height * 3 / 2);
    surface.view()->setGeometry(0, 0, c.width * 3 / 2, c.height * 3 / 2);
    PumpUntil([] { return false; }, 0.3);
    expectQuadrants(surface.view()->grabFramebuffer());
    surface.CloseVideo();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodedClip,
    ::testing::Values(ClipCase{"yuv420p", "-c:v ffv1 -pix_fmt yuv420p", 320, 180},
                      ClipCase{"yuv422p", "-c:v ffv1 -pix_fmt yuv422p", 320, 180},
                      ClipCase{"yuv444p", "-c:v ffv1 -pix_fmt yuv444p", 320, 180},
                      ClipCase{"odd420", "-c:v ffv1 -pix_fmt yuv420p", 321, 181},
                      ClipCase{"odd444", "-c:v ffv1 -pix_fmt yuv444p", 321, 181},
                      ClipCase{"rgb24", "-c:v rawvideo -pix_fmt rgb24", 320, 180},
                      ClipCase{"rgb24odd", "-c:v rawvideo -pix_fmt rgb24", 321, 181},
                      ClipCase{"rgb565", "-c:v rawvideo -pix_fmt rgb565le", 320, 180},
                      ClipCase{"rgb555", "-c:v rawvideo -pix_fmt rgb555le", 320, 180}),
    [](const ::testing::TestParamInfo<ClipCase>& param) { return std::string(param.param.name); });

TEST(GLViewController, HiddenViewKeepsTheVideoThreadGoing)
{
    // The view is never shown: every picture must still be taken, or the
    // video thread would block and the clock (the sound) stall.
    ClipCase c{"hidden", "-c:v ffv1 -pix_fmt yuv420p", 160, 90};
    std::string clip = patternClip(c);
    ASSERT_FALSE(clip.empty());
    GLViewController surface;
    ASSERT_TRUE(surface.LoadVideo(clip, "", 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return surface.getCurrentPos() > 1.5; }, 60)) << "playback stalled while hidden";
    FFPStats stats = surface.stats();
    EXPECT_GT(stats.frames_shown + stats.frames_skipped, 25);  // late pictures may be skipped on purpose
    surface.CloseVideo();
}

TEST(GLViewController, FitKeepsTheAspectWithBarsAndStretchFills)
{
    ClipCase c{"fit", "-c:v ffv1 -pix_fmt yuv420p", 320, 180};
    std::string clip = patternClip(c);
    ASSERT_FALSE(clip.empty());
    QWidget window;
    window.resize(320, 320);
    GLViewController surface(&window);
    surface.view()->setGeometry(0, 0, 320, 320);
    window.show();
    ASSERT_TRUE(surface.LoadVideo(clip, "", 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return surface.view()->framesDrawn() >= 3; }, 60));
    surface.pauseVideo();
    PumpUntil([] { return false; }, 0.3);
    QImage fit = surface.view()->grabFramebuffer();
    // 320 x 180 in 320 x 320: bars of 70 rows above and below.
    EXPECT_TRUE(near(fit.pixel(160, 30), BLACK, 8));
    EXPECT_TRUE(near(fit.pixel(160, 290), BLACK, 8));
    EXPECT_TRUE(near(fit.pixel(80, 115), RED));
    surface.setFrameType(GLViewController::Stretch);
    PumpUntil([] { return false; }, 0.3);
    QImage stretched = surface.view()->grabFramebuffer();
    EXPECT_TRUE(near(stretched.pixel(80, 30), RED));
    EXPECT_TRUE(near(stretched.pixel(80, 290), BLUE));
    surface.CloseVideo();
}

TEST(GLViewController, CloseHandsTheEngineOverAndTheSameFolderOpensOnceItIsClosed)
{
    // A playlist of served entries, played through the playlist player and
    // a download manager of the test's own.
    TempDir dir;
    const std::string media = dir.path() + "/media";
    std::filesystem::create_directories(media);
    for (int i = 0; i < 3; i++)
        std::filesystem::copy_file(TestMediaTs(2), media + "/s" + std::to_string(i) + ".ts");
    RangeFileServer server(media);
    std::filesystem::create_directories(dir.path() + "/play");
    const std::string playlist = dir.path() + "/play/v.m3u8";
    {
        std::ofstream out(playlist);
        out << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
        for (int i = 0; i < 3; i++)
            out << "#EXTINF:2,\n" << server.url("/s" + std::to_string(i) + ".ts") << "\n";
        out << "#EXT-X-ENDLIST\n";
    }
    catcher_t* catcher = catcher_new();
    QWidget window;
    window.resize(320, 180);
    auto* surface = new GLViewController(&window, [catcher] { return catcher_manager(catcher); });
    surface->view()->setGeometry(0, 0, 320, 180);
    window.show();
    ASSERT_TRUE(surface->LoadVideo(playlist, "", 1, 0));
    ASSERT_TRUE(PumpUntil([&] { return surface->view()->framesDrawn() >= 3; }, 60)) << "the playlist did not play";

    // Work queued on the closer first holds every close behind it: the
    // engines below are still playing when their controllers let go.
    std::promise<void> plug;
    std::shared_future<void> unplugged = plug.get_future().share();
    EngineCloser::instance().post(std::string(), [unplugged] { unplugged.wait(); });
    surface->CloseVideo();
    EXPECT_FALSE(surface->isOpen());
    const std::string folder = GLViewController::jobFolderFor(playlist);
    EXPECT_TRUE(EngineCloser::instance().busy(folder));

    // The same playlist again: its job may not be shared with, nor written
    // beside, the one still stopping; the open waits and keeps the calls.
    ASSERT_TRUE(surface->LoadVideo(playlist, "", 1, 0));
    EXPECT_TRUE(surface->isOpen());
    EXPECT_TRUE(surface->jobFolder().empty()) << "opened while its folder's job was still being closed";
    surface->setVolume(40);

    // A controller may go while its engine still closes.
    auto* direct = new GLViewController(&window);
    ASSERT_TRUE(direct->LoadVideo(TestMediaTs(2), "", 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return direct->getCurrentPos() > 0.2; }, 60));
    delete direct;

    plug.set_value();
    ASSERT_TRUE(PumpUntil([&] { return surface->jobFolder() == folder; }, 60)) << "the waiting open never happened";
    EXPECT_TRUE(PumpUntil([&] { return surface->volume() == 40; }, 60)) << "the volume set while waiting was lost";
    const uint64_t drawn = surface->view()->framesDrawn();
    EXPECT_TRUE(PumpUntil([&] { return surface->view()->framesDrawn() >= drawn + 10; }, 60))
        << "the reopened playlist does not play";
    delete surface;
    EngineCloser::instance().drain();
    catcher_close(catcher);
}
