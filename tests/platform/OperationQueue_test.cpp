/*
 * Tests OperationQueue's width limit, the dropping of queued work by cancelAll and the nice value
 * of its worker threads. A promise acts as a gate that holds running operations in place while the
 * queue's state is read.
 */
#include "platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>

using platform::OperationQueue;

TEST(OperationQueueTest, RunsAtMostWidthAtOnceAndCancelDropsPending) {
    OperationQueue queue(2);
    std::atomic<int> running{0}, peak{0}, done{0};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 5; ++i) {
        // All five block on the shared gate, so with width 2 exactly two start. The
        // compare-exchange loop raises peak only while the current running count is higher than
        // it.
        queue.add([&, gate] {
            int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            gate.wait();
            --running;
            ++done;
        });
    }
    while (running.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Cancelling while two are held drops the three still queued, so after release done is 2, not
    // 5.
    queue.cancelAll();
    EXPECT_EQ(queue.pendingCount(), 0u);
    release.set_value();
    queue.waitUntilIdle();
    EXPECT_EQ(peak.load(), 2);
    EXPECT_EQ(done.load(), 2);
}

// Picture decoding and large parses must not take the processor from the
// user interface: a background queue's work runs niced, a normal one not.
TEST(OperationQueueTest, ABackgroundQueueRunsItsWorkAtALowerPriority) {
    auto niceOfWork = [](OperationQueue::Priority priority) {
        OperationQueue queue(1, priority);
        std::promise<int> seen;
        queue.add([&] {
            seen.set_value(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
        });
        return seen.get_future().get();
    };
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    EXPECT_EQ(niceOfWork(OperationQueue::Priority::Normal), own);
    // A background queue's thread is expected to be 10 nicer than the caller, capped at 19, the
    // highest nice value.
    EXPECT_EQ(niceOfWork(OperationQueue::Priority::Background), std::min(own + 10, 19));
}
