// The texts vexa-download shows: the progress line for a terminal and the
// JSON line for programs.
#pragma once

#include <cstdint>
#include <string>

struct JobProgress {
    int32_t status = 0;
    int32_t speed = 0;      // bytes per second
    int32_t percent = 0;
    int64_t duration_ms = 0;
    uint64_t bytes = 0;     // bytes known so far
};

// {"status":S,"percent":P,"speed":B,"duration_ms":D,"bytes":N}
std::string progress_json(const JobProgress& progress);

// " 42%  12.3 MiB  1.5 MiB/s  0:07 left": the time left follows from the
// percent done and the time spent so far.
std::string progress_text(const JobProgress& progress, double elapsed_seconds);
