#include "platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using platform::OperationQueue;

TEST(OperationQueueTest, RunsAtMostWidthAtOnceAndCancelDropsPending) {
    OperationQueue queue(2);
    std::atomic<int> running{0}, peak{0}, done{0};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 5; ++i) {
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
    queue.cancelAll();
    EXPECT_EQ(queue.pendingCount(), 0u);
    release.set_value();
    queue.waitUntilIdle();
    EXPECT_EQ(peak.load(), 2);
    EXPECT_EQ(done.load(), 2);
}
