/*
 * Time helpers: a monotonic microsecond clock, a sleep that resumes after signals, NTP timestamps
 * built from the wall clock, and two event counters per thread that note the wall-clock time of
 * every n-th event.
 */
#include "engine/support/ffp_clock.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

namespace {

// Seconds between 1900-01-01 and 1970-01-01.
constexpr uint64_t kNtpUnixOffset = 2208988800ULL;

struct RateProbe {
    double stamp;  // wall-clock seconds of the last renewal
    int counter;
};
// Being thread_local, slot 0 on one thread and slot 0 on another count separately; each starts
// zeroed until reset.
thread_local RateProbe probes[2];  // each player thread keeps its own tallies

double wall_seconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return now.tv_sec + now.tv_usec / 1e6;
}

}  // namespace

uint64_t ffp_now_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example 2 s and 500000 ns give 2000500 µs.
    return uint64_t(ts.tv_sec) * 1000000ULL + uint64_t(ts.tv_nsec) / 1000ULL;
}

int ffp_sleep_us(int64_t us)
{
    if (us <= 0)
        return 0;
    timespec wanted{time_t(us / 1000000), long(us % 1000000) * 1000L};
    timespec left{};
    while (nanosleep(&wanted, &left) != 0) {
        if (errno != EINTR)
            return errno;
        // After EINTR, left holds the unslept remainder, so the total sleep stays close to the
        // request.
        wanted = left;
    }
    return 0;
}

uint64_t ffp_ntp_from_unix(int64_t unix_seconds, int64_t microseconds)
{
    // The seconds word is masked to 32 bits, so it wraps like the NTP era does.
    uint64_t high = (uint64_t(unix_seconds) + kNtpUnixOffset) & 0xffffffffULL;
    // Scales microseconds to units of 2^-32 s: 500000 µs gives 2^31, half a second.
    uint64_t low = (uint64_t(microseconds) << 32) / 1000000ULL;
    return (high << 32) | (low & 0xffffffffULL);
}

uint64_t ffp_ntp_now()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return ffp_ntp_from_unix(now.tv_sec, now.tv_usec);
}

void ffp_rate_probe_reset(int slot)
{
    if (slot < 0 || slot > 1)
        return;
    probes[slot].counter = 0;
    probes[slot].stamp = wall_seconds();
}

int ffp_rate_probe_tick(int slot, int n)
{
    if (slot < 0 || slot > 1 || n <= 0)
        return 0;
    RateProbe& probe = probes[slot];
    probe.counter++;
    // With n = 3, successive ticks return 1, 2, 0, 1, ..., and the stamp is renewed on every
    // third.
    int rest = probe.counter % n;
    if (rest == 0)
        probe.stamp = wall_seconds();
    return rest;
}
