#include "content/Utility.h"

#include "content/Setting.h"
#include "platform/Files.h"
#include "platform/Reachability.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>

namespace {

// Times in the answers of the video service are written in its own zone.
constexpr int kServiceZoneOffsetSeconds = 28800;

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

QDateTime localDate(int64_t date) { return QDateTime::fromSecsSinceEpoch(date, Qt::LocalTime); }

int64_t folderSize(const std::string& path, int depth) {
    // Bounded depth: a link loop must not recurse for ever.
    if (depth > 64)
        return 0;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return 0;
    int64_t total = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string child = path + "/" + name;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            total += folderSize(child, depth + 1);
        else if (S_ISREG(st.st_mode))
            total += st.st_size;
    }
    closedir(dir);
    return total;
}

}  // namespace

bool Utility::checkNetwork() {
    int status = platform::Reachability::shared()->currentStatus();
    if (status == platform::NotReachable)
        return false;
    if (status == platform::ReachableViaWWAN && boolValue(Setting::getConfig("NetworkConfig", "1")))
        return false;
    return true;
}

std::string Utility::stringFromDate(int64_t date, const std::string& pattern) {
    return localDate(date).toString(QString::fromStdString(pattern)).toStdString();
}

Date Utility::dateFromString(const std::string& text, const std::string& pattern) {
    QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), QString::fromStdString(pattern));
    if (!parsed.isValid())
        return std::nullopt;
    QDateTime inZone(parsed.date(), parsed.time(), Qt::OffsetFromUTC, kServiceZoneOffsetSeconds);
    if (!inZone.isValid())
        return std::nullopt;
    return inZone.toSecsSinceEpoch();
}

Date Utility::localDateFromString(const std::string& text, const std::string& pattern) {
    QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), QString::fromStdString(pattern));
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toSecsSinceEpoch();
}

std::string Utility::getSpeedString(int bytesPerSecond) {
    if (bytesPerSecond == 0)
        return "0 KB/s";
    if (bytesPerSecond < 1024)
        return std::to_string(bytesPerSecond) + "B/s";
    if (bytesPerSecond <= 1048575)
        return format("%.1fKB/s", bytesPerSecond / 1024.0);
    return format("%.1fMB/s", bytesPerSecond / 1048576.0);
}

std::string Utility::getFileSizeString(int64_t bytes) {
    if (bytes <= 0)
        return "0KB";
    if (bytes < 1024)
        return "1KB";
    if (bytes < 1024LL * 1024)
        return format("%.1fK", bytes / 1024.0);
    if (bytes < 1024LL * 1024 * 1024)
        return format("%.1fM", bytes / (1024.0 * 1024.0));
    return format("%.1fG", bytes / (1024.0 * 1024.0 * 1024.0));
}

std::string Utility::getTimeString(int seconds) {
    if (seconds <= 0)
        return "";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", seconds / 60, seconds % 60);
    return buffer;
}

std::string Utility::getTimeDurationString(double seconds) {
    if (!(seconds > 0))
        return "";
    int64_t total = seconds >= 9.0e15 ? static_cast<int64_t>(9.0e15) : static_cast<int64_t>(seconds);
    int64_t hours = total / 3600;
    int minutes = static_cast<int>((total / 60) % 60);
    int secs = static_cast<int>(total % 60);
    char buffer[64];
    if (hours > 0)
        std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d", static_cast<long long>(hours), minutes, secs);
    else
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", minutes, secs);
    return buffer;
}

bool Utility::isIfRunYear(int64_t date) {
    int year = localDate(date).date().year();
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int Utility::getMonthDays(int64_t date) {
    switch (localDate(date).date().month()) {
    case 2:
        return isIfRunYear(date) ? 29 : 28;
    case 4: case 6: case 9: case 11:
        return 30;
    default:
        return 31;
    }
}

int64_t Utility::fileSizeAtPath(const std::string& folder) { return folderSize(folder, 0); }

bool Utility::addSkipBackupAttributeToItemAtURL(const std::string& path) {
    const std::string scheme = "file://";
    std::string file = path.compare(0, scheme.size(), scheme) == 0 ? path.substr(scheme.size()) : path;
    return platform::setBackupExclusion(file);
}

std::string Utility::URLEncodedString(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool Utility::boolValue(const Text& text) {
    if (!text)
        return false;
    for (unsigned char c : *text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '+' || c == '-' || c == '0')
            continue;  // sign and leading zeros, as in "+01" or "007"
        return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
    }
    return false;
}

int Utility::intValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    bool any = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        any = true;
        if (value < 10000000000LL)
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (!any)
        return 0;
    if (negative)
        value = -value;
    // Out-of-range texts saturate as the platform's text-to-int reading does.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when none starts there
// (truncated, a bad continuation byte, an overlong or out-of-range form).
size_t utf8SequenceLength(const std::string& text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    if (length == 2 && c < 0xC2)
        return 0;
    unsigned char next = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    if (length == 3 && ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0)))
        return 0;  // overlong, or a UTF-16 surrogate
    if (length == 4 && ((c == 0xF0 && next < 0x90) || c > 0xF4 || (c == 0xF4 && next >= 0x90)))
        return 0;
    return length;
}

}  // namespace

std::string Utility::validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t length = utf8SequenceLength(text, i);
        if (length) {
            out.append(text, i, length);
            i += length;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

bool Utility::isValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = utf8SequenceLength(text, i);
        if (!length)
            return false;
        i += length;
    }
    return true;
}
