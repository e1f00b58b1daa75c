/*
 * Checks the engine's clock, string and semaphore helpers. It covers NTP time from Unix time and
 * from now, the monotonic clock, a sleep that survives signals, the rate counter, a bounded string
 * copy, and a semaphore that wakes waiters in arrival order, which the test checks by reading its
 * lock and ticket counter.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/support/ffp_clock.h"
#include "engine/support/ffp_string.h"
#include "engine/support/ffp_sync.h"

namespace {

TEST(Clock, NtpAtKnownWallTimes)
{
    struct Case {
        int64_t seconds;
        int64_t micros;
        uint32_t high;
        uint32_t low;
    };
    // The low word is the fraction in units of 2^-32, so 500000 µs gives 0x80000000 and 250000 µs
    // gives 0x40000000; the high word is the seconds plus the offset seen at zero, cut to 32 bits.
    const Case cases[] = {
        {0, 0, 2208988800u, 0},
        {0, 500000, 2208988800u, 0x80000000u},
        {1700000000, 250000, uint32_t((1700000000ULL + 2208988800ULL) & 0xffffffffULL), 0x40000000u},
    };
    for (const auto& c : cases) {
        uint64_t ntp = ffp_ntp_from_unix(c.seconds, c.micros);
        EXPECT_EQ(uint32_t(ntp >> 32), c.high) << c.seconds;
        EXPECT_EQ(uint32_t(ntp), c.low) << c.micros;
    }
    uint64_t now_high = ffp_ntp_now() >> 32;
    EXPECT_GT(now_high, 3900000000ULL);  // after 2023
}

TEST(Clock, MonotonicMicroseconds)
{
    uint64_t a = ffp_now_us();
    ffp_sleep_us(20000);
    uint64_t b = ffp_now_us();
    // Subtraction on a monotonic clock cannot go negative and must cover at least the 20 ms slept.
    EXPECT_GE(b - a, 20000u);
}

void ignore_signal(int) {}

TEST(Clock, SleepResumesAfterSignal)
{
    struct sigaction action {};
    action.sa_handler = ignore_signal;  // no SA_RESTART: nanosleep returns EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);

    pthread_t sleeper = pthread_self();
    uint64_t start = ffp_now_us();
    // Three signals about 50 ms apart all land inside the 400 ms sleep; each interrupts nanosleep,
    // yet ffp_sleep_us must return 0 and sleep out the rest.
    std::thread poker([sleeper] {
        for (int i = 0; i < 3; i++) {
            usleep(50000);
            pthread_kill(sleeper, SIGUSR1);
        }
    });
    EXPECT_EQ(ffp_sleep_us(400000), 0);
    uint64_t elapsed = ffp_now_us() - start;
    poker.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(elapsed, 400000u);
}

TEST(Clock, RateProbeTicksEveryNth)
{
    ffp_rate_probe_reset(0);
    // After a reset the counter gives 1 to 49, and the 50th tick wraps to 0.
    for (int i = 1; i < 50; i++)
        EXPECT_EQ(ffp_rate_probe_tick(0, 50), i);
    EXPECT_EQ(ffp_rate_probe_tick(0, 50), 0);
    EXPECT_EQ(ffp_rate_probe_tick(0, 50), 1);
    ffp_rate_probe_reset(5);  // ignored
    EXPECT_EQ(ffp_rate_probe_tick(7, 50), 0);
}

TEST(Strndup, Bounds)
{
    struct Case {
        const char* src;
        size_t src_len;  // bytes readable at src
        size_t max;
        const char* expected;
    };
    const char unterminated[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    // The unterminated case has max equal to its length, so the copy must stop at max, and the
    // embedded NUL case stops at the NUL although max is 4.
    const Case cases[] = {
        {"abc", 4, 2, "ab"},
        {"abc", 4, 10, "abc"},
        {"abc", 4, 0, ""},
        {unterminated, 10, 10, "abcdefghij"},
        {"a\0bc", 5, 4, "a"},
    };
    for (const auto& c : cases) {
        // Copy into an exact-size heap buffer so reading past src_len is caught.
        char* exact = static_cast<char*>(malloc(c.src_len));
        memcpy(exact, c.src, c.src_len);
        char* copy = ffp_strndup(exact, c.max);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, c.expected);
        free(copy);
        free(exact);
    }
    EXPECT_EQ(ffp_strndup(nullptr, 3), nullptr);
}

TEST(Semaphore, StartUpHandshakeAndFifoWakeOrder)
{
    ffp_sem_t sem;
    ffp_sem_create(&sem, 0);
    ffp_mutex_t lock;
    ffp_mutex_init(&lock);
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++) {
        waiters.emplace_back([&, i] {
            ffp_sem_wait(&sem);
            ffp_mutex_lock(&lock);
            order.push_back(i);
            ffp_mutex_unlock(&lock);
        });
        // Let waiter i take its place in the line before i+1 arrives.
        while (true) {
            pthread_mutex_lock(&sem.lock);
            bool queued = sem.next_ticket == uint64_t(i + 1);
            pthread_mutex_unlock(&sem.lock);
            if (queued)
                break;
            usleep(1000);
        }
    }
    // One unit at a time: each must go to the longest waiter.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ffp_sem_signal(&sem), 0);
        while (true) {
            ffp_mutex_lock(&lock);
            size_t woken = order.size();
            ffp_mutex_unlock(&lock);
            if (woken == size_t(i + 1))
                break;
            usleep(1000);
        }
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    ffp_mutex_destroy(&lock);
    ffp_sem_destroy(&sem);
}

}  // namespace
