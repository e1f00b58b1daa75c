// Locks, conditions and semaphores. Creation failures abort: running out of
// these at this level cannot be recovered from.
#pragma once

#include <pthread.h>
#include <cstdint>

using ffp_mutex_t = pthread_mutex_t;
using ffp_cond_t = pthread_cond_t;

// A counting semaphore that wakes its waiters in the order they arrived.
struct ffp_sem_t {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int64_t count;
    uint64_t next_ticket;  // ticket the next waiter takes
    uint64_t serving;      // ticket allowed to take the next unit
};

// Normal (non-recursive) mutex: locking it twice on one thread deadlocks.
void ffp_mutex_init(ffp_mutex_t* mutex);
int ffp_mutex_lock(ffp_mutex_t* mutex);
int ffp_mutex_unlock(ffp_mutex_t* mutex);
int ffp_mutex_destroy(ffp_mutex_t* mutex);

void ffp_cond_init(ffp_cond_t* cond);
int ffp_cond_wait(ffp_cond_t* cond, ffp_mutex_t* mutex);
// Waits at most `us` microseconds (on the monotonic clock); ETIMEDOUT then.
int ffp_cond_timedwait_us(ffp_cond_t* cond, ffp_mutex_t* mutex, int64_t us);
int ffp_cond_signal(ffp_cond_t* cond);
int ffp_cond_destroy(ffp_cond_t* cond);

void ffp_sem_create(ffp_sem_t* sem, int initial);
int ffp_sem_wait(ffp_sem_t* sem);
// 0, or 22 when the platform call fails.
int ffp_sem_signal(ffp_sem_t* sem);
void ffp_sem_destroy(ffp_sem_t* sem);

// Scoped lock for engine code that has no early-return hazards to hand-unlock.
class FfpLock {
public:
    explicit FfpLock(ffp_mutex_t* mutex) : _mutex(mutex) { ffp_mutex_lock(_mutex); }
    ~FfpLock() { ffp_mutex_unlock(_mutex); }
    FfpLock(const FfpLock&) = delete;
    FfpLock& operator=(const FfpLock&) = delete;

private:
    ffp_mutex_t* _mutex;
};
