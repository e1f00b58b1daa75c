#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

bool enabled() {
    static const bool on = [] {
        const char* value = std::getenv("VEXA_LOG");
        return !(value && std::strcmp(value, "0") == 0);
    }();
    return on;
}

std::mutex g_lock;

}  // namespace

void logLine(const std::string& line) {
    if (!enabled())
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void logf(const char* format, ...) {
    if (!enabled())
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    logLine(text);
}

}  // namespace platform
