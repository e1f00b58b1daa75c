// The main run loop: handing work to the main thread without waiting, and
// one-shot or repeating timers. Built on the Qt Core event loop, so it works
// headless under a QCoreApplication.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// Queues fn to run on the main thread (the thread of the QCoreApplication)
// and returns at once; never waits for the main thread. Callable from any
// thread. Tasks run in the order they were queued. Before the application
// object exists tasks wait in the queue until it does (or until
// runMainQueue() is called on the main thread).
void runOnMain(std::function<void()> fn);

// True on the thread that runs the main loop (the QCoreApplication thread, or
// the thread of main() when there is no application).
bool isMainThread();

// Runs every task queued by runOnMain so far. Main thread only. Returns the
// number of tasks run. For a loop of its own (a test or a tool without an
// application object); never call it from inside other main-thread work,
// whose state the tasks may change under it.
int runMainQueue();

// A timer on the main loop. Create, start and destroy it on the main thread;
// the call-back runs there. Destroying the timer stops it.
class Timer {
public:
    // Starts a timer that calls fn after `seconds` and, when repeats is true,
    // every `seconds` after that until invalidate() or destruction.
    static std::unique_ptr<Timer> scheduled(double seconds, bool repeats, std::function<void()> fn);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;

private:
    Timer();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace platform
