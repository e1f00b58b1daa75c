#include "platform/QuitSignals.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>

namespace platform {

namespace {

// The handler's end of the pipe: a plain int, as a handler may only write().
int g_signalPipe[2] = {-1, -1};

// How often the watcher looks whether the main thread has begun the quit.
constexpr int kWatchStepMs = 50;

void onQuitSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written = write(g_signalPipe[1], &byte, 1);
    (void)written;  // a full pipe already holds a signal to act on
    errno = saved;
}

void setHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void closePipe(int ends[2]) {
    for (int i = 0; i < 2; ++i) {
        if (ends[i] >= 0)
            close(ends[i]);
        ends[i] = -1;
    }
}

}  // namespace

struct QuitSignals::Shared {
    std::atomic<bool> begun{false};  // the main thread has run `quit`
};

QuitSignals::QuitSignals(Options options) : _options(std::move(options)), _shared(std::make_shared<Shared>()) {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        platform::logf("quit signals: no pipe (%d); SIGTERM and SIGINT end the process at once", errno);
        return;
    }
    if (pipe2(_stopPipe, O_CLOEXEC) != 0) {
        platform::logf("quit signals: no pipe (%d); SIGTERM and SIGINT end the process at once", errno);
        closePipe(g_signalPipe);
        return;
    }
    setHandler(onQuitSignal);
    _installed = true;
    _watcher = std::thread(&QuitSignals::watch, this);
}

QuitSignals::~QuitSignals() {
    if (!_installed)
        return;
    // From here on a quit signal ends the process at once: what is left of
    // main() and the exit hooks is the orderly end already under way.
    setHandler(SIG_DFL);
    const char stop = 0;
    ssize_t written = write(_stopPipe[1], &stop, 1);
    (void)written;
    _watcher.join();
    closePipe(_stopPipe);
    closePipe(g_signalPipe);
}

void QuitSignals::watch() {
    using Clock = std::chrono::steady_clock;
    int signalNumber = 0;  // the first quit signal; 0 until one comes
    Clock::time_point signalled;
    auto forceEnd = [this](int number, const char* why) {
        platform::logf("quit signal %d: %s; ending now", number, why);
        if (_options.lastChance)
            _options.lastChance();
        _exit(forcedExitStatus(number));
    };
    for (;;) {
        int timeout = -1;
        if (signalNumber != 0) {
            const bool begun = _shared->begun.load();
            const double limit = begun ? _options.graceSeconds + _options.finishSeconds : _options.graceSeconds;
            const double left = limit - std::chrono::duration<double>(Clock::now() - signalled).count();
            if (left <= 0)
                forceEnd(signalNumber, begun ? "the orderly end did not finish in time"
                                             : "the main thread did not answer in time");
            timeout = std::min(kWatchStepMs, static_cast<int>(left * 1000) + 1);
        }
        pollfd watched[2] = {{g_signalPipe[0], POLLIN, 0}, {_stopPipe[0], POLLIN, 0}};
        int ready = poll(watched, 2, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        if (watched[1].revents != 0)
            return;
        unsigned char byte = 0;
        while (read(g_signalPipe[0], &byte, 1) == 1) {
            if (signalNumber != 0)
                forceEnd(byte, "asked twice");
            signalNumber = byte;
            signalled = Clock::now();
            platform::logf("quit signal %d: ending", signalNumber);
            std::shared_ptr<Shared> shared = _shared;
            std::function<void()> quit = _options.quit;
            runOnMain([shared, quit] {
                shared->begun = true;
                if (quit)
                    quit();
            });
        }
    }
}

}  // namespace platform
