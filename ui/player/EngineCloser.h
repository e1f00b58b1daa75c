// The owner of engine closes: closing a handle joins the engine's threads,
// which can take up to about a second (an opening to cancel, a job to stop),
// so the GUI thread hands the close here and goes on.
//
// Design: one worker thread runs the queued work in order, so whatever is
// queued after a close (removing the video's temporary files, telling the
// GUI thread a folder is free again) runs once that close is done. A folder
// named with a piece of work counts as busy until it ran: a playlist job in
// that folder may still be stopping, and a new open of the same folder must
// wait for it (whenFree). The thread starts with the first work and is
// joined, after everything queued ran, when the application object goes
// (or at process exit without one); drain() waits for the queue in tests.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class QObject;

class EngineCloser {
public:
    static EngineCloser& instance();

    // Any thread: runs `work` on the closer's thread after the work queued
    // before it. `folder` (may be empty) is busy until `work` returned.
    void post(const std::string& folder, std::function<void()> work);
    bool busy(const std::string& folder) const;
    // GUI thread: calls `then` on the GUI thread once `folder` is no longer
    // busy, at once when it is not. Dropped when `context` is gone by then.
    void whenFree(const std::string& folder, QObject* context, std::function<void()> then);
    // Waits until everything queued so far ran. Not from queued work.
    void drain();
    // Runs what is queued and ends the thread; later work starts it again.
    void shutdown();

    ~EngineCloser();

private:
    EngineCloser() = default;
    void run();

    struct Work {
        std::string folder;
        std::function<void()> fn;
    };
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Work> _queue;             // _mutex
    std::map<std::string, int> _busy;    // _mutex: folder -> queued or running works
    bool _running = false;               // _mutex: a work is being run
    bool _stop = false;                  // _mutex
    const QObject* _exitRegisteredFor = nullptr;  // _mutex: the application told to shut us down
    std::thread _thread;
};
