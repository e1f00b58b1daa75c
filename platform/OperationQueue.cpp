/*
 * Runs queued closures on worker threads that share one deque, a running count and a stop flag
 * under one mutex. _wake wakes one worker for each add and all of them at stop. _idle wakes
 * waitUntilIdle once the deque is empty with nothing running.
 */
#include "platform/OperationQueue.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

constexpr int kBackgroundNice = 10;  // added to the process's own

}  // namespace

OperationQueue::OperationQueue(int width, Priority priority) {
    if (width < 1)
        width = 1;
    for (int i = 0; i < width; ++i)
        _threads.emplace_back([this, priority] { work(priority); });
}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard<std::mutex> lock(_lock);
        // Clearing first makes workers leave at their next wait instead of draining the queue;
        // join then waits only for the running operations.
        _stopping = true;
        _pending.clear();
    }
    _wake.notify_all();
    for (auto& thread : _threads)
        thread.join();
}

void OperationQueue::add(std::function<void()> operation) {
    if (!operation)
        return;
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (_stopping)
            return;
        _pending.push_back(std::move(operation));
    }
    _wake.notify_one();
}

void OperationQueue::cancelAll() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(_lock);
        dropped.swap(_pending);
        // While an operation runs, the worker that finishes it signals idle instead.
        if (_running == 0)
            _idle.notify_all();
    }
    // `dropped` dies here, outside the lock: its captures may be heavy.
}

void OperationQueue::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(_lock);
    _idle.wait(lock, [this] { return _pending.empty() && _running == 0; });
}

size_t OperationQueue::pendingCount() {
    std::lock_guard<std::mutex> lock(_lock);
    return _pending.size();
}

void OperationQueue::work(Priority priority) {
    // Linux keeps a nice value per thread; a failure only leaves the thread
    // at the process's own priority.
    if (priority == Priority::Background) {
        const auto self = static_cast<id_t>(syscall(SYS_gettid));
        // getpriority may legitimately return -1, so errno decides failure. 19 is the nice
        // ceiling: nice 0 becomes 10, nice 15 becomes 19.
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, self);
        if (errno == 0)
            setpriority(PRIO_PROCESS, self, std::min(now + kBackgroundNice, 19));
    }
    std::unique_lock<std::mutex> lock(_lock);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_pending.empty(); });
        if (_stopping)
            return;
        std::function<void()> operation = std::move(_pending.front());
        _pending.pop_front();
        ++_running;
        lock.unlock();
        operation();
        // Destroys the closure's captures outside the lock and before _running drops, so
        // waitUntilIdle returns only after they are released.
        operation = nullptr;
        lock.lock();
        --_running;
        if (_running == 0 && _pending.empty())
            _idle.notify_all();
    }
}

}  // namespace platform
