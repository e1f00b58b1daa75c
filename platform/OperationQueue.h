// A queue of operations run by a fixed number of worker threads, in the
// order they were added.
//
// Design: the queue owns its threads; they start with the queue and are
// stopped and joined by its destructor (pending operations are dropped, the
// running ones finish first). cancelAll() drops every operation that has not
// started; running operations complete. A background queue's threads run
// at a lower scheduling priority (nice 10) than the rest of the process.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class OperationQueue {
public:
    // Background: the workers yield the processor to the user interface.
    // Decoding pictures or parsing a large answer on every core at once
    // would otherwise leave the GUI thread waiting its turn for a tenth of a
    // second at a time on a small machine.
    enum class Priority { Normal, Background };

    explicit OperationQueue(int width, Priority priority = Priority::Normal);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Queues an operation; any thread; never blocks on the operations.
    void add(std::function<void()> operation);
    // Drops every operation that has not started. Any thread.
    void cancelAll();
    // Blocks until nothing is queued or running. Not from a queue thread.
    void waitUntilIdle();
    size_t pendingCount();

private:
    void work(Priority priority);

    std::mutex _lock;
    std::condition_variable _wake;  // an operation was added or the queue stops
    std::condition_variable _idle;  // the queue became empty with nothing running
    std::deque<std::function<void()>> _pending;  // guarded by _lock
    int _running = 0;                            // guarded by _lock
    bool _stopping = false;                      // guarded by _lock
    std::vector<std::thread> _threads;
};

}  // namespace platform
