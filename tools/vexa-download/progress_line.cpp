/*
 * Turns a JobProgress snapshot into the two texts the download tool prints: a JSON object holding
 * every field as a plain number, and a human line of percent, bytes, speed and time left. The
 * private helpers scale byte counts to binary units and seconds to M:SS or H:MM:SS, and
 * progress_text chains them.
 */
#include "tools/vexa-download/progress_line.h"

#include <cinttypes>
#include <cstdio>

namespace {

std::string format_bytes(double bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Divides by 1024 until TiB, the last unit; 5,242,880 bytes becomes "5.0 MiB", while anything
    // under 1024 stays whole bytes with no decimal.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        unit++;
    }
    char text[32];
    snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string format_time(int64_t seconds)
{
    char text[32];
    // 3725 seconds gives 1:02:05; under an hour the minutes are not padded, so 65 gives 1:05.
    if (seconds >= 3600)
        snprintf(text, sizeof(text), "%" PRId64 ":%02d:%02d", seconds / 3600, int(seconds / 60 % 60), int(seconds % 60));
    else
        snprintf(text, sizeof(text), "%d:%02d", int(seconds / 60), int(seconds % 60));
    return text;
}

}  // namespace

std::string progress_json(const JobProgress& progress)
{
    char text[192];
    snprintf(text, sizeof(text), "{\"status\":%d,\"percent\":%d,\"speed\":%d,\"duration_ms\":%" PRId64 ",\"bytes\":%" PRIu64 "}",
             progress.status, progress.percent, progress.speed, progress.duration_ms, progress.bytes);
    return text;
}

std::string progress_text(const JobProgress& progress, double elapsed_seconds)
{
    std::string line = std::to_string(progress.percent) + "%";
    while (line.size() < 4)
        line.insert(line.begin(), ' ');
    line += "  " + format_bytes(double(progress.bytes));
    line += "  " + format_bytes(progress.speed > 0 ? double(progress.speed) : 0.0) + "/s";
    if (progress.percent > 0 && progress.percent < 100 && elapsed_seconds > 0) {
        // Assumes a steady rate: 20 s spent at 25% gives 20 * 75 / 25 = 60 s, shown as "1:00
        // left".
        double left = elapsed_seconds * (100.0 - progress.percent) / progress.percent;
        line += "  " + format_time(int64_t(left)) + " left";
    }
    return line;
}
