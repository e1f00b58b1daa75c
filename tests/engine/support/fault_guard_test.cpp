#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "engine/support/fault_guard.h"
#include "engine/support/ffp_clock.h"
#include "engine/support/ffp_thread.h"

namespace {

std::atomic<int> g_callbacks{0};
std::atomic<bool> g_after_fault{false};
std::atomic<bool> g_bystander_running{true};
std::atomic<long> g_bystander_ticks{0};

void* faulting_thread(void*)
{
    ffp_set_thread_fault_handler(nullptr, [](void*) { g_callbacks++; });
    // A real fault: write to a page that may not be written.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    g_after_fault = true;  // never reached
    return nullptr;
}

void* bystander_thread(void*)
{
    while (g_bystander_running) {
        g_bystander_ticks++;
        ffp_sleep_us(1000);
    }
    return nullptr;
}

// Runs in the death-test child; exits 0 only when the fault stayed inside
// its thread.
void fault_in_engine_thread()
{
    ffp_install_fault_handlers();
    ffp_thread_t bystander, faulty;
    if (ffp_thread_create(&bystander, bystander_thread, nullptr) != 0)
        _exit(10);
    if (ffp_thread_create(&faulty, faulting_thread, nullptr) != 0)
        _exit(11);
    void* result = reinterpret_cast<void*>(1);
    ffp_thread_join(faulty, &result);
    // The bystander still ticks; a loaded machine may keep it waiting a while.
    long ticks = g_bystander_ticks;
    uint64_t deadline = ffp_now_us() + 20000000;
    while (g_bystander_ticks == ticks && ffp_now_us() < deadline)
        ffp_sleep_us(1000);
    bool bystander_alive = g_bystander_ticks > ticks;
    g_bystander_running = false;
    ffp_thread_join(bystander, nullptr);
    if (g_callbacks != 1)
        _exit(20 + g_callbacks);
    if (g_after_fault || result != nullptr)
        _exit(30);
    _exit(bystander_alive ? 0 : 40);
}

void fault_in_unguarded_main_thread()
{
    ffp_install_fault_handlers();
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    _exit(0);
}

// The sanitizers own SIGSEGV, so these run only in the plain build.
#ifdef VEXA_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(FaultGuardDeathTest, FaultEndsOnlyTheGuardedThread)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizer owns the fault signals";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fault_in_engine_thread(), testing::ExitedWithCode(0), "");
}

TEST(FaultGuardDeathTest, UnguardedThreadFaultStillCrashes)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizer owns the fault signals";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fault_in_unguarded_main_thread(), testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
