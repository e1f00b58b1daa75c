/*
 * Checks the thread helpers. A thread made by ffp_thread_create must start with four signals
 * blocked and a stack of FFP_THREAD_STACK_SIZE, and its creator's mask must stay as it was. The
 * cancel-state pair must restore what it found. A thread-local value must stay private to its
 * thread and be destroyed when that thread exits.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>

#include "engine/support/ffp_thread.h"

namespace {

// Only the new thread writes it, and the test reads it after the join, which orders the two.
struct ThreadFacts {
    bool blocked[4] = {};
    size_t stack_size = 0;
};

const int kBlockedSignals[4] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

void* record_facts(void* arg)
{
    auto* facts = static_cast<ThreadFacts*>(arg);
    sigset_t mask;
    // With a null new set, SIG_BLOCK only reads the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int i = 0; i < 4; i++)
        facts->blocked[i] = sigismember(&mask, kBlockedSignals[i]) == 1;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &facts->stack_size);
    pthread_attr_destroy(&attr);
    return nullptr;
}

TEST(Thread, NewThreadHasSignalsBlockedAndSmallStackCreatorUnchanged)
{
    sigset_t before, after;
    // Taken before the thread exists, to compare with the mask after the join.
    pthread_sigmask(SIG_BLOCK, nullptr, &before);

    ThreadFacts facts;
    ffp_thread_t thread;
    ASSERT_EQ(ffp_thread_create(&thread, record_facts, &facts), 0);
    ASSERT_EQ(ffp_thread_join(thread, nullptr), 0);

    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(facts.blocked[i]) << "signal " << kBlockedSignals[i];
#ifdef VEXA_SANITIZED
    EXPECT_GE(facts.stack_size, FFP_THREAD_STACK_SIZE);  // sanitizers add their own room
#else
    EXPECT_EQ(facts.stack_size, FFP_THREAD_STACK_SIZE);
#endif

    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int sig : kBlockedSignals)
        EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << "creator's mask changed for " << sig;
}

TEST(Thread, CancellationStateRoundTrips)
{
    int previous = ffp_cancel_disable();
    EXPECT_EQ(previous, PTHREAD_CANCEL_ENABLE);
    // A second disable reports the first one's effect, and restoring brings back the enabled
    // state.
    EXPECT_EQ(ffp_cancel_disable(), PTHREAD_CANCEL_DISABLE);
    ffp_cancel_restore(previous);
    EXPECT_EQ(ffp_cancel_disable(), PTHREAD_CANCEL_ENABLE);
    ffp_cancel_restore(previous);
}

int g_destroyed = 0;

void* set_value(void* arg)
{
    auto key = *static_cast<ffp_tls_key_t*>(arg);
    // Static, so the pointer stays valid after the thread ends and is handed back to the joiner.
    static int value = 42;
    ffp_tls_set(key, &value);
    return ffp_tls_get(key);
}

TEST(Thread, ThreadLocalValueIsPerThreadAndDestroyed)
{
    ffp_tls_key_t key;
    ASSERT_EQ(ffp_tls_key_create(&key, [](void*) { g_destroyed++; }), 0);
    ffp_thread_t thread;
    ASSERT_EQ(ffp_thread_create(&thread, set_value, &key), 0);
    void* seen = nullptr;
    ffp_thread_join(thread, &seen);
    EXPECT_NE(seen, nullptr);
    // The main thread never set the key, so its own slot is still null.
    EXPECT_EQ(ffp_tls_get(key), nullptr);
    EXPECT_EQ(g_destroyed, 1);
    pthread_key_delete(key);
}

}  // namespace
