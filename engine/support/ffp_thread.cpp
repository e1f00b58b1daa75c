/*
 * Creates engine threads with a fixed stack size and four signals blocked from birth, and passes
 * join, detach, cancellation and thread-local keys straight through to pthreads.
 */
#include "engine/support/ffp_thread.h"

#include <csignal>

int ffp_thread_create(ffp_thread_t* thread, ffp_thread_entry entry, void* arg)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    // On failure the attribute object is destroyed before returning the error, so nothing leaks.
    rc = pthread_attr_setstacksize(&attr, FFP_THREAD_STACK_SIZE);
    if (rc != 0) {
        pthread_attr_destroy(&attr);
        return rc;
    }

    // A new thread inherits the creator's mask: block the four signals just
    // long enough for the child to be born with them blocked.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGQUIT);
    sigaddset(&blocked, SIGPIPE);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    rc = pthread_create(thread, &attr, entry, arg);
    // The creator's mask is restored whether or not pthread_create succeeded.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    pthread_attr_destroy(&attr);
    return rc;
}

int ffp_thread_join(ffp_thread_t thread, void** result) { return pthread_join(thread, result); }
int ffp_thread_detach(ffp_thread_t thread) { return pthread_detach(thread); }
int ffp_thread_cancel(ffp_thread_t thread) { return pthread_cancel(thread); }

int ffp_cancel_disable()
{
    // Returns the earlier state so that a nested disable followed by ffp_cancel_restore brings
    // back exactly what was in force before.
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    return previous;
}

void ffp_cancel_restore(int state)
{
    int ignored;
    pthread_setcancelstate(state, &ignored);
}

// An explicit cancellation point: a pending cancel acts here if cancellation is enabled.
void ffp_test_cancel() { pthread_testcancel(); }

int ffp_tls_key_create(ffp_tls_key_t* key, void (*destructor)(void*)) { return pthread_key_create(key, destructor); }
int ffp_tls_set(ffp_tls_key_t key, const void* value) { return pthread_setspecific(key, value); }
void* ffp_tls_get(ffp_tls_key_t key) { return pthread_getspecific(key); }
