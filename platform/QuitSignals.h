// SIGTERM and SIGINT end the application: the orderly way when its main
// thread answers, and regardless when it does not.
//
// Design: the signal handler only writes the signal's number into a pipe.
// The watcher thread of this object reads it, queues `quit` on the main
// thread (runOnMain) and keeps the time: if the main thread has not begun
// `quit` within graceSeconds, or has begun it but the object is not
// destroyed (main() did not get to its end) within finishSeconds, or a
// second signal comes, it runs `lastChance` on its own thread and ends the
// process with _exit(128 + the signal's number). So a quit never needs the
// main loop to be idle for more than a moment. The object belongs to main();
// its destructor restores the default handlers, stops the watcher (a byte on
// its own pipe) and joins it.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace platform {

class QuitSignals {
public:
    struct Options {
        std::function<void()> quit;        // main thread: begins the orderly end (quits the event loop)
        std::function<void()> lastChance;  // watcher thread, just before a forced end: short and bounded
        double graceSeconds = 2;           // for the main thread to begin `quit`
        double finishSeconds = 10;         // for the orderly end, once begun, to reach the destructor
    };

    // Installs the handlers and starts the watcher. One object at a time.
    explicit QuitSignals(Options options);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipes could not be made (the handlers are then not
    // installed and the signals keep their default: ending at once).
    bool installed() const { return _installed; }

    // Exit status of a forced end, for a signal.
    static int forcedExitStatus(int signalNumber) { return 128 + signalNumber; }

private:
    struct Shared;
    void watch();

    Options _options;
    std::shared_ptr<Shared> _shared;  // also held by a quit queued on the main thread
    int _stopPipe[2] = {-1, -1};
    bool _installed = false;
    std::thread _watcher;
};

}  // namespace platform
