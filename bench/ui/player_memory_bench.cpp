// The player's memory over many videos: cycles of open, play for a while,
// close, as a user clicking from video to video does. After a warm-up, the
// resident size is printed every 100 cycles, then its peak, the growth per
// 100 cycles, and the resident size once the allocator gave back what it
// keeps free (malloc_trim): what trimming takes back is memory freed but
// held, what stays is memory still in use. Each case is printed beside the
// figures measured before players gave memory back (0.5 s played, 20
// warm-up cycles, under Xvfb's software GL).
//
//   player_memory_bench surface [cycles, default 300] [seconds played, default 0.5]
//       a video surface made, a local 720p clip played, closed and the
//       surface deleted, in a 1024 x 576 window;
//   player_memory_bench detail [cycles, default 100] [seconds played, default 0.5]
//       the detail screen's embedded player (650 x 366) against the demo
//       service: the advertisement plays, is skipped, the video plays, the
//       player closes.
//
// Needs a display (xvfb-run -a -s "-screen 0 1280x1024x24" ...) and the
// ffmpeg command-line tool for the local clip.
#include "app/content/ServiceHosts.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "app/store/DatabaseHelper.h"
#include "bench/ui/process_memory.h"
#include "engine/api/catcher_manager.h"
#include "engine/download/catcher.h"
#include "tests/support/demo_service.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"
#include "ui/kit/AlertView.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/GLViewController.h"
#include "ui/player/KavoMovieViewController.h"
#include "ui/player/OverlayViewController.h"
#include "ui/player/PlayerScreens.h"
#include "ui/player/openglview.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int WARM_UP_CYCLES = 20;

using bench::resetPeak;
using bench::statusKb;

double mb(long kb)
{
    return double(kb) / 1024.0;
}

// Megabytes the program holds allocated (every arena, and blocks mapped on
// their own): resident memory above it is free memory the allocator keeps,
// or memory outside the allocator.
double inUseMb()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

// Closes still under way and deferred deletions done: what is resident now
// is what the cycles left behind.
void settle()
{
    EngineCloser::instance().drain();
    PumpUntil([] { return false; }, 0.2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs `cycle` `cycles` times after the warm-up and prints the figures.
// False when a cycle failed.
bool measure(const char* what, const char* before, int cycles, const std::function<bool(int)>& cycle)
{
    for (int i = 0; i < WARM_UP_CYCLES; i++)
        if (!cycle(i))
            return false;
    settle();
    const long warm = statusKb("VmRSS");
    resetPeak();
    std::printf("%s\n  after %d warm-up cycles: %7.1f MB resident, %7.1f MB in use, %ld threads\n", what,
                WARM_UP_CYCLES, mb(warm), inUseMb(), statusKb("Threads"));
    std::fflush(stdout);
    long last = warm;
    for (int i = 0; i < cycles; i++) {
        if (!cycle(WARM_UP_CYCLES + i))
            return false;
        if ((i + 1) % 100 == 0 || i + 1 == cycles) {
            settle();
            last = statusKb("VmRSS");
            std::printf("  after %4d cycles:         %7.1f MB resident (%+.1f MB), %7.1f MB in use, %ld threads\n",
                        i + 1, mb(last), mb(last - warm), inUseMb(), statusKb("Threads"));
            std::fflush(stdout);
        }
    }
    const long peak = statusKb("VmHWM");
    const auto trimStart = std::chrono::steady_clock::now();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const double trimMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trimStart).count();
    const long trimmed = statusKb("VmRSS");
    std::printf("  %-28s %9s %9s %14s %11s %8s\n", "", "peak MB", "end MB", "+MB/100 cycles", "trimmed MB", "trim ms");
    std::printf("  %-28s %9.1f %9.1f %14.2f %11.1f %8.1f\n", "now", mb(peak), mb(last),
                mb(last - warm) * 100.0 / double(cycles), mb(trimmed), trimMs);
    std::printf("  %-28s %s\n", "before", before);
    return true;
}

int surfaceCase(int cycles, double seconds)
{
    const std::string clip = TestMedia("clip720.ts", "-f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i "
                                                     "sine=frequency=440:sample_rate=44100 -t 8 -c:v libx264 "
                                                     "-preset veryfast -pix_fmt yuv420p -g 25 -c:a aac -ac 2");
    if (clip.empty()) {
        std::fprintf(stderr, "player_memory_bench: ffmpeg did not make the clip\n");
        return 1;
    }
    QWidget window;
    window.resize(1024, 576);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    PumpUntil([] { return false; }, 0.5);
    catcher_t* catcher = catcher_new();
    const bool ok = measure("surface: open a local 720p clip, play, close, delete the surface",
                            "peak 270.0, end 238.1 (+24.5 after 300), +8.16 MB/100 cycles, trimmed 174.9", cycles,
                            [&](int) {
        auto* surface = new GLViewController(&window, [catcher] { return catcher_manager(catcher); });
        layout->addWidget(surface->view());
        surface->view()->show();
        PumpUntil([&] { return surface->view()->isValid(); }, 10);
        bool drawn = false;
        QObject::connect(surface->view(), &openglview::pictureDrawn, [&drawn] { drawn = true; });
        const bool opened = surface->LoadVideo(clip, "", 0, 0);
        const bool shown = opened && PumpUntil([&] { return drawn; }, 30);
        PumpUntil([] { return false; }, seconds);
        if (!shown)
            std::fprintf(stderr, "player_memory_bench: no picture of %s (opened %d, valid %d, visible %d)\n",
                         clip.c_str(), opened, surface->view()->isValid(), surface->view()->isVisible());
        delete surface;
        return shown;
    });
    EngineCloser::instance().drain();
    catcher_close(catcher);
    return ok ? 0 : 1;
}

VideoPtr demoVideo()
{
    auto video = std::make_shared<Video>();
    video->videoId = 50001;
    video->title = "视频：演示节目";
    video->videoInfoUrl = "demo-info-50001";
    return video;
}

int detailCase(int cycles, double seconds)
{
    DemoService service;
    if (!service.Start()) {
        std::fprintf(stderr, "player_memory_bench: the demo service did not start\n");
        return 1;
    }
    TempDir home;
    setenv("VEXA_HOME", home.path().c_str(), 1);
    Setting::setConfigStore(std::make_shared<DatabaseConfigStore>(Setting::getDatabasePath()));
    Setting::checkDatabaseVersion();
    ServiceHosts::set("", service.Url());
    bool ok = false;
    {
        QWidget window;
        window.resize(1024, 768);
        window.show();
        AlertView::setHostWindow(&window);
        QWidget frame(&window);
        frame.setGeometry(10, 56, 650, 366);
        frame.show();
        PlayerScreens screens(&window);
        auto player = [&] { return screens.player(); };
        ok = measure("detail: advertisement and video in the embedded player, then closed",
                     "peak 282.4, end 281.4 (+19.8 after 100), +19.80 MB/100 cycles, trimmed 226.6", cycles,
                     [&](int) {
            if (!screens.playVideoIn(demoVideo(), &frame))
                return false;
            if (!PumpUntil([&] { return player() && player()->isAdPlaying() && player()->hasOpened(); }, 60)) {
                std::fprintf(stderr, "player_memory_bench: the advertisement did not play\n");
                return false;
            }
            PumpUntil([] { return false; }, seconds);
            player()->overlay()->panelButtonClicked(OverlayViewController::kBack);
            if (!PumpUntil([&] { return player() && !player()->isAdPlaying() && player()->hasOpened(); }, 60)) {
                std::fprintf(stderr, "player_memory_bench: the video did not open\n");
                return false;
            }
            PumpUntil([] { return false; }, seconds);
            screens.closePlayer();
            if (!PumpUntil([&] { return player() == nullptr; }, 30))
                return false;
            // The closed player is let go with deleteLater, which the event
            // loop carries out at once; the bench pumps events without one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return true;
        });
        WebApi::cancelAll();
        screens.closePlayer();
        settle();
        AlertView::setHostWindow(nullptr);
    }
    Setting::setConfigStore(nullptr);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("VEXA_LOG", "0", 0);
    // As in the application: contexts share with Qt's global share context.
    QSurfaceFormat format;
    format.setDepthBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const std::string which = argc > 1 ? argv[1] : "";
    const int cycles = argc > 2 ? std::max(1, std::atoi(argv[2])) : (which == "detail" ? 100 : 300);
    const double seconds = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 0.5;
    if (which == "surface")
        return surfaceCase(cycles, seconds);
    if (which == "detail")
        return detailCase(cycles, seconds);
    std::fprintf(stderr, "usage: player_memory_bench surface|detail [cycles] [seconds played]\n");
    return 2;
}
