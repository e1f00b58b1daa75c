// The process's own memory figures, read from /proc/self for the memory
// benchmarks.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Kilobytes of a field of /proc/self/status ("VmRSS", "VmHWM"; "Threads" is
// a count).
inline long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

// Starts the peak (VmHWM) again from the present resident size.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
