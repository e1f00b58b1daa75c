// Plain text log lines (addresses, statements, answers, events) on standard
// error, one line per call, never on standard output. VEXA_LOG=0 silences it.
#pragma once

#include <string>

namespace platform {

// Every line is written through maskSecrets first.
void logLine(const std::string& line);

// The line with the values of tokens, passwords and secrets replaced by
// "***": "name=value" pairs of addresses and forms (percent-encoded names
// too) and "name":"value" pairs of JSON, whose name holds "token",
// "password", "passwd" or "secret" in any case. The names stay, so the line
// still says what was sent.
std::string maskSecrets(const std::string& line);

// printf-style convenience.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
