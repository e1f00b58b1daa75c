// Threads, cancellation and thread-local keys.
#pragma once

#include <pthread.h>

using ffp_thread_t = pthread_t;
using ffp_tls_key_t = pthread_key_t;
using ffp_thread_entry = void* (*)(void*);

// Stack size of every engine thread.
constexpr size_t FFP_THREAD_STACK_SIZE = 512 * 1024;

// Creates a thread with a 512 KiB stack that starts with SIGINT, SIGQUIT,
// SIGPIPE and SIGTERM blocked; the caller's own mask is left as it was.
// Returns 0 or the platform error code.
int ffp_thread_create(ffp_thread_t* thread, ffp_thread_entry entry, void* arg);
int ffp_thread_join(ffp_thread_t thread, void** result);
int ffp_thread_detach(ffp_thread_t thread);
int ffp_thread_cancel(ffp_thread_t thread);

// Cancellation brackets for blocking calls that must not be cancelled halfway.
int ffp_cancel_disable();
void ffp_cancel_restore(int state);
void ffp_test_cancel();

int ffp_tls_key_create(ffp_tls_key_t* key, void (*destructor)(void*));
int ffp_tls_set(ffp_tls_key_t key, const void* value);
void* ffp_tls_get(ffp_tls_key_t key);
