#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "engine/platform/run_loop.h"
#include "engine/support/ffp_clock.h"

namespace {

struct Probe {
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    std::mutex lock;
    std::set<std::thread::id> threads;  // guarded by lock
};

void probe_task(void* owner, void*)
{
    auto* probe = static_cast<Probe*>(owner);
    if (++probe->running > 1)
        probe->overlaps++;
    {
        std::lock_guard<std::mutex> hold(probe->lock);
        probe->threads.insert(std::this_thread::get_id());
    }
    ffp_sleep_us(200);
    --probe->running;
    probe->done++;
}

// One player closing its sound (the last release) while the next opens its
// own (a retain) is the common case when one video follows another. The
// thread being stopped must not carry on beside the new one: two threads
// would run the audio call-backs of one queue at once, and those decode on
// one codec context.
TEST(RunLoop, ARetainRacingTheLastReleaseLeavesOneThread)
{
    for (int round = 0; round < 200; round++) {
        ASSERT_TRUE(run_loop_retain());
        // Let the thread reach its wait, where a stop must find it.
        Probe warm;
        run_loop_post(probe_task, &warm, nullptr);
        while (warm.done.load() == 0)
            ffp_sleep_us(100);

        std::thread closer([] { run_loop_release(); });
        ASSERT_TRUE(run_loop_retain());
        Probe probe;
        constexpr int kTasks = 40;
        for (int i = 0; i < kTasks; i++)
            run_loop_post(probe_task, &probe, nullptr);
        while (probe.done.load() < kTasks)
            ffp_sleep_us(100);
        run_loop_cancel(&probe);
        run_loop_release();
        closer.join();
        ASSERT_EQ(probe.overlaps.load(), 0) << "tasks ran at once, round " << round;
        ASSERT_EQ(probe.threads.size(), 1u) << "tasks ran on two threads, round " << round;
    }
}

}  // namespace
