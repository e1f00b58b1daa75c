// The download manager's plain function interface, used by the offline
// download queue and the vexa-download tool. The manager travels as an
// opaque pointer; every function accepts a null manager and does nothing.
#pragma once

#include <cstdint>

using catcher_t = void;

// A new manager holding one reference.
catcher_t* catcher_new();
// Stops every job, then drops the manager.
void catcher_close(catcher_t* manager);
// Job id, or -1 (also for a null manager).
int32_t catcher_open(catcher_t* manager, const char* url, const char* dir);
void catcher_start(catcher_t* manager, int32_t id);
// status: 0 never started, 1 finished or stopped, 2 downloading, 3 gave up;
// speed in bytes per second; percent 0..100; duration of the playlist in
// milliseconds; bytes known so far. Untouched for an unknown id.
void catcher_query(catcher_t* manager, int32_t id, int32_t* status, int32_t* speed, int32_t* percent,
                   int64_t* duration_ms, uint64_t* bytes);
// Blocks until the job took the stop.
void catcher_stop(catcher_t* manager, int32_t id);
void catcher_remove(catcher_t* manager, int32_t id);
// Any thread: every catcher_open fetching a playlist now returns -1 soon,
// and every later one at once.
void catcher_abort_opens(catcher_t* manager);
// `notify(arg)` runs on the job's own thread whenever the job goes idle
// (finished or given up) and when it stops, so a caller can wait for the end
// instead of polling; it must only hand the news on, never block. Null
// clears it. Nothing for an unknown id.
// The variant of a master playlist the jobs opened from now on follow: the
// best no taller than `max_height` and not above `max_bandwidth` (bits per
// second); 0 for no limit; without limits the first.
void catcher_set_variant_choice(catcher_t* manager, int max_height, int64_t max_bandwidth);
void catcher_set_idle_notify(catcher_t* manager, int32_t id, void (*notify)(void*), void* arg);
