// Plain text log lines (addresses, statements, answers, events) on standard
// error, one line per call, never on standard output. VEXA_LOG=0 silences it.
#pragma once

#include <string>

namespace platform {

void logLine(const std::string& line);

// printf-style convenience.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
