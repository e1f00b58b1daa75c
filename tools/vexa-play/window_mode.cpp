/*
 * Plays a path in a Qt window around the application's GLViewController surface. Engine events and
 * subtitles are printed to stdout, and a key filter provides pause, seek, full screen and quit. An
 * optional timer quits after a wall-clock limit or a drawn-frame count. Playlists get a catcher
 * and, for web addresses, a temporary folder. Both are released only after the window's scope has
 * ended and EngineCloser has drained. A final summary line reports the surface's stats.
 */
#include "tools/vexa-play/window_mode.h"

#include "engine/api/catcher_manager.h"
#include "engine/api/ffpl_api.h"
#include "engine/download/catcher.h"
#include "engine/pipeline/player_core.h"
#include "engine/support/ffp_string.h"
#include "tools/vexa-play/player_front.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/GLViewController.h"
#include "ui/player/openglview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <strings.h>

namespace {

// Arrow keys seek this far.
constexpr double SEEK_STEP_SECONDS = 10;

// Prints the engine's events and subtitles as the headless mode does and
// hands the ones that end playback to the GUI thread.
class WindowPrinter : public QObject, public IPlayerNotify, public ISubtitleOverlay {
public:
    // The end and open-failure events are queued to this object's thread, so QApplication::exit
    // runs there. It exits with 0 after the end and 1 after a failed open.
    void notify(int code, int64_t arg) override
    {
        std::printf("event %d %lld\n", code, static_cast<long long>(arg));
        std::fflush(stdout);
        if (code == FFP_EVENT_END || code == FFP_EVENT_OPEN_FAILED)
            QMetaObject::invokeMethod(this, [code] { QApplication::exit(code == FFP_EVENT_END ? 0 : 1); },
                                      Qt::QueuedConnection);
    }
    ISubtitleOverlay* overlayViewController() override { return this; }
    // Newlines become a literal backslash-n so each subtitle stays on one output line. For
    // example, "a\nb" shown for 2000 ms prints as "subtitle 2000 a\nb".
    void showSubtitle(const std::string& text, int64_t duration_ms) override
    {
        std::string flat;
        for (char c : text)
            flat += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::printf("subtitle %lld %s\n", static_cast<long long>(duration_ms), flat.c_str());
        std::fflush(stdout);
    }
};

class KeyHandler : public QObject {
public:
    // Parented to the window, so it is destroyed with it.
    KeyHandler(QWidget* window, GLViewController* surface) : QObject(window), _window(window), _surface(surface) {}

protected:
    // Handled keys return true and are consumed. Every other event, and every other key, passes
    // on.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Space:
            // The paused state lives only here and starts false, so Space alternates pause and
            // play from the filter's own point of view.
            _paused = !_paused;
            if (_paused)
                _surface->pauseVideo();
            else
                _surface->playVideo();
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const double step = key->key() == Qt::Key_Left ? -SEEK_STEP_SECONDS : SEEK_STEP_SECONDS;
            // Seeks never go below zero. At 4 s, Left seeks to max(0, -6) = 0.
            _surface->seekTo(std::max(0.0, _surface->getCurrentPos() + step));
            return true;
        }
        case Qt::Key_F:
            if (_window->isFullScreen())
                _window->showNormal();
            else
                _window->showFullScreen();
            return true;
        case Qt::Key_Q:
        case Qt::Key_Escape:
            // Escape in full screen only leaves full screen. Q, or Escape in a normal window,
            // quits with code 0.
            if (key->key() == Qt::Key_Escape && _window->isFullScreen()) {
                _window->showNormal();
                return true;
            }
            QApplication::exit(0);
            return true;
        default: return false;
        }
    }

private:
    QWidget* _window;
    GLViewController* _surface;
    bool _paused = false;
};

}  // namespace

// An empty DISPLAY or WAYLAND_DISPLAY counts the same as an unset one.
bool window_available()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int run_window(int argc, char** argv, const WindowOptions& options)
{
    // The surface format and shared OpenGL contexts are set before the QApplication is built,
    // because Qt needs both in place before the application object exists.
    QSurfaceFormat format;
    format.setDepthBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Reset after QApplication is built, which can adopt the environment's locale. This keeps the
    // decimals printed in the summary line using a dot.
    std::setlocale(LC_NUMERIC, "C");

    // A playlist plays through a download manager of the tool's own (a web
    // one fetched into a folder of this run's); files, and playlists of
    // local files, go to FFmpeg directly.
    catcher_t* catcher = nullptr;
    const bool playlist = plays_as_playlist(options.path);
    std::string webFolder;
    if (playlist && ffp_is_web_address(options.path.c_str())) {
        // mkdtemp fills in the X's in place. If it fails, webFolder stays empty and nothing is
        // removed at the end.
        char pattern[] = "/tmp/vexa-play-XXXXXX";
        if (mkdtemp(pattern))
            webFolder = pattern;
    }
    if (playlist)
        catcher = catcher_new();

    int result = 0;
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("vexa-play — %1").arg(QString::fromStdString(options.path)));
        window.resize(960, 540);
        WindowPrinter printer;
        // The factory captures the catcher pointer, which is null when the path is not a playlist.
        GLViewController surface(&window, [catcher] { return catcher_manager(catcher); });
        surface.setNotifyDelegate(&printer);
        auto* keys = new KeyHandler(&window, &surface);
        window.installEventFilter(keys);
        window.show();
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(surface.view());

        QElapsedTimer clock;
        clock.start();
        QTimer limits;
        // Polled every 20 ms. With quit_after 1.5, the app exits on the first tick at or past 1500
        // ms elapsed.
        QObject::connect(&limits, &QTimer::timeout, &window, [&] {
            if (options.quit_after > 0 && clock.elapsed() >= options.quit_after * 1000)
                QApplication::exit(0);
            if (options.frames > 0 && long(surface.view()->framesDrawn()) >= options.frames)
                QApplication::exit(0);
        });
        if (options.quit_after > 0 || options.frames > 0)
            limits.start(20);

        // A failed load skips the event loop and returns 1, but the summary is still printed.
        if (!surface.LoadVideo(options.path, options.subtitle, playlist ? 1 : 0, options.start, webFolder)) {
            result = 1;
        } else {
            result = app.exec();
        }
        // Stats and position are read before CloseVideo tears the surface's playback down.
        const FFPStats stats = surface.stats();
        const double position = surface.getCurrentPos();
        const double duration = surface.getDuration();
        surface.CloseVideo();
        std::printf("summary frames=%d skipped=%d max_lateness_ms=%.1f position=%.3f duration=%.3f drawn=%llu\n",
                    stats.frames_shown, stats.frames_skipped, stats.max_lateness_ms, position, duration,
                    static_cast<unsigned long long>(surface.view()->framesDrawn()));
        std::fflush(stdout);
    }
    // The engine closes on the closer's thread: done before its manager goes.
    EngineCloser::instance().drain();
    if (catcher)
        catcher_close(catcher);
    if (!webFolder.empty()) {
        // Removal errors are ignored, so a leftover folder does not change the exit code.
        std::error_code ignored;
        std::filesystem::remove_all(webFolder, ignored);
    }
    return result;
}
