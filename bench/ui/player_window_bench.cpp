// The player's video surface in a window: time from opening to the first
// picture on screen, presentation intervals, the longest stall of the GUI
// event loop during open, seek and close (with the longest event the GUI
// thread handled, which leaves out waiting for a CPU on a loaded machine),
// and CPU while paused or playing.
//
//   player_window_bench first-frame PATH [PATH...]   (PATH: a file, a local or web playlist)
//   player_window_bench pacing PATH SECONDS
//   player_window_bench stalls PATH
//   player_window_bench open-in-window PATH [ROUNDS]  (surface made, opened, closed and destroyed)
//   player_window_bench cpu PATH SECONDS              (CPU seconds of SECONDS of playback)
//   player_window_bench paused PATH SECONDS           (CPU while paused)
//
// Runs under a display (Xvfb); prints one line of figures per measure.
#include "engine/api/catcher_manager.h"
#include "engine/api/ffpl_api.h"
#include "engine/download/catcher.h"
#include "engine/pipeline/player_core.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/GLViewController.h"
#include "ui/player/openglview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool isWeb(const std::string& path)
{
    return path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
}

bool isPlaylist(const std::string& path)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, "m3u8") == 0;
}

// As in the player: playlists of local files go to FFmpeg's reader, other
// playlists (web ones too) to the playlist player.
int mediaTypeOf(const std::string& path)
{
    return isPlaylist(path) && (isWeb(path) || !ffpl_local_entries_only(path.c_str())) ? 1 : 0;
}

// A fresh folder for the engine's copy of a web playlist (a cold job), or
// empty for anything else.
std::string webFolderOf(const std::string& path)
{
    if (!isWeb(path) || !isPlaylist(path))
        return std::string();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa-ui-bench-web-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Runs the event loop until done() or `seconds` pass; false on time-out.
// done() is looked at every 10 ms; without it the loop only sleeps, so idle
// figures measure the player, not the bench.
bool runUntil(const std::function<bool()>& done, double seconds)
{
    if (done && done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(int(seconds * 1000));
    QTimer poll;
    if (done) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(10);
    }
    loop.exec();
    return done && done();
}

// Measures the longest gap between ticks of a 1 ms timer.
class StallProbe {
public:
    StallProbe()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _worst = std::max(_worst, now - _last);
            _last = now;
        });
    }
    void start()
    {
        _clock.start();
        _last = 0;
        _worst = 0;
        _timer.start();
    }
    // Includes a call running right now on the GUI thread.
    double worstMs()
    {
        const qint64 now = _clock.nsecsElapsed();
        return double(std::max(_worst, now - _last)) / 1e6;
    }
    void stop() { _timer.stop(); }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _worst = 0;
};

double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The application, timing the GUI thread's own work: the longest event it
// handled (outermost events only) since reset(), in wall time and in the
// thread's CPU time. The CPU time leaves out waiting for a CPU on a loaded
// machine (and waiting for the GL driver's threads).
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    static BenchApp* self() { return static_cast<BenchApp*>(QCoreApplication::instance()); }
    void reset()
    {
        _longest = 0;
        _longestCpu = 0;
    }
    double longestMs() const { return double(_longest) / 1e6; }
    double longestCpuMs() const { return _longestCpu / 1e6; }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            _depth--;
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuNs();
        const bool handled = QApplication::notify(receiver, event);
        _longest = std::max(_longest, clock.nsecsElapsed());
        _longestCpu = std::max(_longestCpu, threadCpuNs() - cpu);
        _depth--;
        return handled;
    }

private:
    int _depth = 0;
    qint64 _longest = 0;
    double _longestCpu = 0;
};

struct Player {
    QWidget window;
    catcher_t* catcher = catcher_new();
    GLViewController* surface;
    std::vector<qint64> drawnAt;  // ns, on the bench's clock
    QElapsedTimer clock;

    Player()
    {
        window.resize(1024, 576);
        surface = new GLViewController(&window, [this] { return catcher_manager(catcher); });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(surface->view());
        clock.start();
        QObject::connect(surface->view(), &openglview::pictureDrawn, [this] { drawnAt.push_back(clock.nsecsElapsed()); });
        window.show();
        runUntil([this] { return surface->view()->isValid(); }, 10);
        // The window's first appearance is not part of what is measured.
        runUntil(nullptr, 0.5);
    }
    ~Player()
    {
        delete surface;
        EngineCloser::instance().drain();
        catcher_close(catcher);
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

int firstFrame(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        Player player;
        const qint64 start = player.clock.nsecsElapsed();
        if (!player.surface->LoadVideo(path, "", mediaTypeOf(path), 0, webFolderOf(path))) {
            std::printf("first-frame %s: cannot open\n", path.c_str());
            continue;
        }
        const bool shown = runUntil([&] { return !player.drawnAt.empty(); }, 30);
        std::printf("first-frame %-60s %s\n", path.c_str(),
                    shown ? (std::to_string(double(player.drawnAt.front() - start) / 1e6) + " ms").c_str()
                          : "none in 30 s");
        player.surface->CloseVideo();
    }
    return 0;
}

int pacing(const std::string& path, double seconds)
{
    Player player;
    if (!player.surface->LoadVideo(path, "", mediaTypeOf(path), 0, webFolderOf(path)))
        return 1;
    runUntil([&] { return !player.drawnAt.empty(); }, 30);
    const size_t from = player.drawnAt.size();
    runUntil(nullptr, seconds);
    std::vector<double> intervals;
    for (size_t i = from + 1; i < player.drawnAt.size(); i++)
        intervals.push_back(double(player.drawnAt[i] - player.drawnAt[i - 1]) / 1e6);
    const FFPStats stats = player.surface->stats();
    std::printf("pacing %s: drawn=%zu p50=%.1f ms p95=%.1f ms max=%.1f ms engine_shown=%d skipped=%d "
                "max_lateness=%.1f ms\n",
                path.c_str(), intervals.size() + 1, percentile(intervals, 0.5), percentile(intervals, 0.95),
                percentile(intervals, 1.0), stats.frames_shown, stats.frames_skipped, stats.max_lateness_ms);
    player.surface->CloseVideo();
    return 0;
}

int stalls(const std::string& path)
{
    Player player;
    StallProbe probe;
    BenchApp* app = BenchApp::self();
    probe.start();
    app->reset();
    player.surface->LoadVideo(path, "", mediaTypeOf(path), 0, webFolderOf(path));
    runUntil([&] { return player.drawnAt.size() >= 10; }, 30);
    const double open = probe.worstMs(), openWork = app->longestMs(), openCpu = app->longestCpuMs();
    probe.start();
    app->reset();
    player.surface->seekTo(player.surface->getDuration() / 2);
    const size_t before = player.drawnAt.size();
    runUntil([&] { return player.drawnAt.size() >= before + 10; }, 30);
    const double seek = probe.worstMs(), seekWork = app->longestMs(), seekCpu = app->longestCpuMs();
    probe.start();
    app->reset();
    player.surface->CloseVideo();
    runUntil(nullptr, 0.2);
    const double close = probe.worstMs(), closeWork = app->longestMs(), closeCpu = app->longestCpuMs();
    probe.stop();
    std::printf("gui-stall %s: open=%.1f ms seek=%.1f ms close=%.1f ms; longest event open=%.1f seek=%.1f "
                "close=%.1f ms (its CPU %.1f / %.1f / %.1f ms)\n",
                path.c_str(), open, seek, close, openWork, seekWork, closeWork, openCpu, seekCpu, closeCpu);
    return 0;
}

// As the application opens and closes a video: the player's surface is made
// in a window already on screen and opened, then closed and destroyed;
// `rounds` times (the first in a process also loads the GL driver and turns
// the window to GL composition).
int openInWindow(const std::string& path, int rounds)
{
    QWidget window;
    window.resize(1024, 576);
    window.show();
    runUntil(nullptr, 1);
    catcher_t* catcher = catcher_new();
    BenchApp* app = BenchApp::self();
    std::vector<double> opens, closes, openWork, closeWork, openCpu, closeCpu;
    for (int round = 0; round < rounds; round++) {
        StallProbe probe;
        probe.start();
        app->reset();
        auto* surface = new GLViewController(&window, [catcher] { return catcher_manager(catcher); });
        surface->view()->setGeometry(window.rect());
        surface->view()->show();
        size_t drawn = 0;
        QObject::connect(surface->view(), &openglview::pictureDrawn, [&drawn] { drawn++; });
        surface->LoadVideo(path, "", mediaTypeOf(path), 0, webFolderOf(path));
        runUntil([&] { return drawn >= 10; }, 30);
        opens.push_back(probe.worstMs());
        openWork.push_back(app->longestMs());
        openCpu.push_back(app->longestCpuMs());
        probe.start();
        app->reset();
        surface->CloseVideo();
        delete surface;
        runUntil(nullptr, 0.3);
        closes.push_back(probe.worstMs());
        closeWork.push_back(app->longestMs());
        closeCpu.push_back(app->longestCpuMs());
        probe.stop();
        std::printf("open-in-window %s round %d: stall open=%.1f close=%.1f ms; longest event open=%.1f "
                    "close=%.1f ms (its CPU %.1f / %.1f ms)\n",
                    path.c_str(), round + 1, opens.back(), closes.back(), openWork.back(), closeWork.back(),
                    openCpu.back(), closeCpu.back());
        runUntil(nullptr, 0.5);
    }
    if (rounds > 1) {
        auto later = [](std::vector<double> v) { return std::vector<double>(v.begin() + 1, v.end()); };
        std::printf("open-in-window %s rounds 2-%d median: stall open=%.1f close=%.1f ms; longest event open=%.1f "
                    "close=%.1f ms (its CPU %.1f / %.1f ms)\n",
                    path.c_str(), rounds, percentile(later(opens), 0.5), percentile(later(closes), 0.5),
                    percentile(later(openWork), 0.5), percentile(later(closeWork), 0.5),
                    percentile(later(openCpu), 0.5), percentile(later(closeCpu), 0.5));
    }
    EngineCloser::instance().drain();
    catcher_close(catcher);
    return 0;
}

int cpu(const std::string& path, double seconds, bool paused)
{
    Player player;
    if (!player.surface->LoadVideo(path, "", mediaTypeOf(path), 0, webFolderOf(path)))
        return 1;
    runUntil([&] { return !player.drawnAt.empty(); }, 30);
    if (paused) {
        player.surface->pauseVideo();
        runUntil(nullptr, 1);
    }
    const double before = cpuSeconds();
    const size_t drawn = player.drawnAt.size();
    runUntil(nullptr, seconds);
    const double used = cpuSeconds() - before;
    std::printf("%s %s: cpu=%.2f s over %.0f s (%.1f%%) drawn=%zu\n", paused ? "paused-cpu" : "cpu", path.c_str(), used,
                seconds, 100 * used / seconds, player.drawnAt.size() - drawn);
    player.surface->CloseVideo();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setDepthBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BenchApp app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 3) {
        std::fprintf(stderr, "usage: player_window_bench first-frame|pacing|stalls|open-in-window|cpu|paused PATH [SECONDS|ROUNDS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
    if (mode == "first-frame")
        return firstFrame(std::vector<std::string>(argv + 2, argv + argc));
    if (mode == "pacing")
        return pacing(argv[2], seconds);
    if (mode == "open-in-window")
        return openInWindow(argv[2], argc > 3 ? std::atoi(argv[3]) : 6);
    if (mode == "stalls")
        return stalls(argv[2]);
    if (mode == "cpu" || mode == "paused")
        return cpu(argv[2], seconds, mode == "paused");
    return 2;
}
