// Clocks, sleeps and the frame-rate probe.
#pragma once

#include <cstdint>

// Monotonic microseconds.
uint64_t ffp_now_us();

// Sleeps `us` microseconds, carrying on with the remaining time after a
// signal interrupts it. Returns 0 or the error code.
int ffp_sleep_us(int64_t us);

// NTP timestamp: seconds since 1900 in the high word, the fraction of a
// second in the low word.
uint64_t ffp_ntp_now();
uint64_t ffp_ntp_from_unix(int64_t unix_seconds, int64_t microseconds);

// Two probe slots (0 and 1) counting events; tick returns 0 every n-th event.
void ffp_rate_probe_reset(int slot);
int ffp_rate_probe_tick(int slot, int n);
