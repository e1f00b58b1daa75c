/*
 * Thin wrappers over pthread mutexes and condition variables, with timed waits measured on the
 * monotonic clock, plus a first-come-first-served counting semaphore built from one mutex, one
 * condition and a pair of ticket counters.
 */
#include "engine/support/ffp_sync.h"

#include <ctime>

#include <cstdlib>

// Any failure while creating the mutex aborts the process instead of returning an error.
void ffp_mutex_init(ffp_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        abort();
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL) != 0)
        abort();
    if (pthread_mutex_init(mutex, &attr) != 0)
        abort();
    pthread_mutexattr_destroy(&attr);
}

int ffp_mutex_lock(ffp_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int ffp_mutex_unlock(ffp_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }
int ffp_mutex_destroy(ffp_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }

void ffp_cond_init(ffp_cond_t* cond)
{
    // Timed waits count on the monotonic clock: setting the wall clock must
    // not stretch or cut them.
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0 || pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) != 0 ||
        pthread_cond_init(cond, &attr) != 0)
        abort();
    pthread_condattr_destroy(&attr);
}

int ffp_cond_timedwait_us(ffp_cond_t* cond, ffp_mutex_t* mutex, int64_t us)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Builds an absolute deadline: with tv_nsec 900000000 and us 1500000, nanos is 1400000000, so
    // tv_sec gains 2 and tv_nsec becomes 400000000.
    int64_t nanos = deadline.tv_nsec + (us % 1000000) * 1000;
    deadline.tv_sec += time_t(us / 1000000 + nanos / 1000000000);
    deadline.tv_nsec = long(nanos % 1000000000);
    // The deadline is on the monotonic clock, which matches the condition only when it was set up
    // by ffp_cond_init.
    return pthread_cond_timedwait(cond, mutex, &deadline);
}

int ffp_cond_wait(ffp_cond_t* cond, ffp_mutex_t* mutex) { return pthread_cond_wait(cond, mutex); }
int ffp_cond_signal(ffp_cond_t* cond) { return pthread_cond_signal(cond); }
int ffp_cond_destroy(ffp_cond_t* cond) { return pthread_cond_destroy(cond); }

void ffp_sem_create(ffp_sem_t* sem, int initial)
{
    ffp_mutex_init(&sem->lock);
    ffp_cond_init(&sem->changed);
    sem->count = initial;
    sem->next_ticket = 0;
    sem->serving = 0;
}

int ffp_sem_wait(ffp_sem_t* sem)
{
    pthread_mutex_lock(&sem->lock);
    // Each waiter draws the next ticket and may leave only when its ticket is being served and a
    // unit is free, so a later caller can never overtake an earlier one.
    uint64_t ticket = sem->next_ticket++;
    while (sem->serving != ticket || sem->count <= 0)
        pthread_cond_wait(&sem->changed, &sem->lock);
    sem->count--;
    sem->serving++;
    // The next ticket holder may already be able to proceed.
    pthread_cond_broadcast(&sem->changed);
    pthread_mutex_unlock(&sem->lock);
    return 0;
}

int ffp_sem_signal(ffp_sem_t* sem)
{
    if (pthread_mutex_lock(&sem->lock) != 0)
        return 22;
    sem->count++;
    // Broadcast, not signal: every waiter shares one condition, and only the holder of the served
    // ticket can go on, so waking a single arbitrary waiter could stall the queue.
    int rc = pthread_cond_broadcast(&sem->changed);
    pthread_mutex_unlock(&sem->lock);
    return rc == 0 ? 0 : 22;
}

void ffp_sem_destroy(ffp_sem_t* sem)
{
    pthread_cond_destroy(&sem->changed);
    pthread_mutex_destroy(&sem->lock);
}
