/*
 * Formats and reads the texts of Utility. The network gate combines platform reachability with the
 * cellular setting. Service times are read field by field by readCivilTime and counted from the
 * epoch by CivilTime's calendar arithmetic, while device-zone dates go through QDateTime. Size,
 * speed and time texts come from printf patterns, folderSize walks a directory tree, and boolValue
 * and intValue read loose texts. Both UTF-8 helpers rely on utf8SequenceLength, and no helper
 * keeps state between calls.
 */
#include "app/content/Utility.h"

#include "app/content/Setting.h"
#include "platform/Files.h"
#include "platform/Reachability.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <optional>
#include <climits>
#include <cstdio>

namespace {

// Times in the answers of the video service are written in its own zone.
constexpr int kServiceZoneOffsetSeconds = 28800;

// Writes into a 64-byte buffer; snprintf truncates longer output rather than writing past the
// buffer.
std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// A calendar date and wall-clock time, in no zone.
struct CivilTime {
    // Defaults are the epoch, so a pattern without some fields leaves them there: pattern "HH:mm"
    // on "08:30" gives 1970-01-01 08:30.
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;

    // Seconds since 1970 if the time were UTC (days from the civil calendar).
    int64_t secondsAsUtc() const {
        // Counts years from March so the leap day ends a year, then uses 400-year eras of 146097
        // days. Trace 1970-01-01: y=1969, era=4, yearOfEra=369, dayOfYear=306,
        // dayOfEra=134685+92-3+306=135080, days=584388+135080-719468=0.
        int64_t y = year - (month <= 2);
        // Floors the division for negative years so yearOfEra stays in 0..399.
        int64_t era = (y >= 0 ? y : y - 399) / 400;
        int64_t yearOfEra = y - era * 400;
        int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        int64_t days = era * 146097 + dayOfEra - 719468;
        return days * 86400 + hour * 3600 + minute * 60 + second;
    }
};

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. month must already be 1..12,
    // which readCivilTime tests before calling.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The numeric fields of an ICU-style pattern: "yyyy" four digits, "M", "d",
// "H", "m", "s" (single or doubled) one or two digits; any other character
// must appear in the text as it is. Absent when the text does not match or
// names no real date and time; patterns with other letters are not read.
std::optional<CivilTime> readCivilTime(const std::string& text, const std::string& pattern) {
    CivilTime civil;
    size_t at = 0;
    for (size_t p = 0; p < pattern.size();) {
        // Each pass takes one run of equal pattern characters: for "yyyy-MM" the first run is
        // "yyyy" (count 4), and "-" is then matched alone.
        char letter = pattern[p];
        size_t run = pattern.find_first_not_of(letter, p);
        size_t count = (run == std::string::npos ? pattern.size() : run) - p;
        int* field = nullptr;
        switch (letter) {
        case 'y': field = &civil.year; break;
        case 'M': field = &civil.month; break;
        case 'd': field = &civil.day; break;
        case 'H': field = &civil.hour; break;
        case 'm': field = &civil.minute; break;
        case 's': field = &civil.second; break;
        default:
            // A letter outside yMdHms, such as an AM/PM or zone field, rejects the whole pattern
            // instead of being matched literally.
            if (std::isalpha(static_cast<unsigned char>(letter)))
                return std::nullopt;
            if (at >= text.size() || text[at] != letter)
                return std::nullopt;
            ++at;
            ++p;
            continue;
        }
        // Digits are read greedily up to the field's maximum whatever the run length: "M" on "12"
        // reads 12, "yyyy" needs exactly four, and "d" on "123" stops after 12, leaving "3" for
        // the next pattern character.
        size_t most = letter == 'y' ? 4 : 2;
        size_t least = letter == 'y' ? 4 : 1;
        // A run longer than the field allows, such as "MMM", rejects the pattern.
        if (count > most)
            return std::nullopt;
        size_t digits = 0;
        int value = 0;
        while (digits < most && at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            value = value * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits < least)
            return std::nullopt;
        *field = value;
        p += count;
    }
    // Text left over after the pattern ends makes the match fail.
    if (at != text.size())
        return std::nullopt;
    // Ranges are checked only after every field is read, so February 29 passes or fails by the
    // parsed year; a second of 60 is refused.
    if (civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > daysInMonth(civil.year, civil.month) ||
        civil.hour > 23 || civil.minute > 59 || civil.second > 59)
        return std::nullopt;
    return civil;
}

// All calendar helpers below read the epoch seconds in the device's zone through this call.
QDateTime localDate(int64_t date) { return QDateTime::fromSecsSinceEpoch(date, Qt::LocalTime); }

// Sums regular files only. lstat describes a symbolic link itself, so links add nothing and are
// not descended. Entries that cannot be stat'ed are skipped.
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

// Any status other than the two tested counts as reachable. Cellular access is refused only when
// the setting reads true through boolValue, so a "0" value allows it.
bool Utility::checkNetwork() {
    int status = platform::Reachability::shared()->currentStatus();
    if (status == platform::NotReachable)
        return false;
    if (status == platform::ReachableViaWWAN && boolValue(Setting::getConfig("NetworkConfig", "1")))
        return false;
    return true;
}

std::string Utility::stringFromDate(int64_t date, const std::string& pattern) {
    // QDateTime formats in the device zone, so the same date gives different texts on devices in
    // different zones.
    return localDate(date).toString(QString::fromStdString(pattern)).toStdString();
}

Date Utility::dateFromString(const std::string& text, const std::string& pattern) {
    // Read field by field and counted from the epoch directly: going through
    // the device's zone first would lose times that do not exist there (the
    // hour skipped when daylight saving starts), though they exist in UTC+8.
    std::optional<CivilTime> civil = readCivilTime(text, pattern);
    if (!civil)
        return std::nullopt;
    // Example: "1970-01-01 08:00:00" with "yyyy-MM-dd HH:mm:ss" gives 28800 - 28800 = 0, the
    // epoch.
    return civil->secondsAsUtc() - kServiceZoneOffsetSeconds;
}

Date Utility::localDateFromString(const std::string& text, const std::string& pattern) {
    // Qt reads the text as local time; an unmatched text gives an invalid result and so absent.
    QDateTime parsed = QDateTime::fromString(QString::fromStdString(text), QString::fromStdString(pattern));
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toSecsSinceEpoch();
}

std::string Utility::getSpeedString(int bytesPerSecond) {
    // Examples: 500 gives "500B/s", 1536 gives "1.5KB/s" and 2097152 gives "2.0MB/s". Negative
    // rates fall into the bytes branch.
    if (bytesPerSecond == 0)
        return "0 KB/s";
    if (bytesPerSecond < 1024)
        return std::to_string(bytesPerSecond) + "B/s";
    if (bytesPerSecond <= 1048575)
        return format("%.1fKB/s", bytesPerSecond / 1024.0);
    return format("%.1fMB/s", bytesPerSecond / 1048576.0);
}

std::string Utility::getFileSizeString(int64_t bytes) {
    // Any positive size under 1024 bytes shows as "1KB"; 1536 gives "1.5K" and 3145728 gives
    // "3.0M".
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
    // Minutes are not carried into hours: 3725 gives "62:05".
    if (seconds <= 0)
        return "";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", seconds / 60, seconds % 60);
    return buffer;
}

std::string Utility::getTimeDurationString(double seconds) {
    // The negated test also sends NaN to the empty text, and the clamp keeps the double-to-int64
    // cast in range for huge inputs.
    if (!(seconds > 0))
        return "";
    int64_t total = seconds >= 9.0e15 ? static_cast<int64_t>(9.0e15) : static_cast<int64_t>(seconds);
    // Example: 3725.9 truncates to 3725 and gives "01:02:05", while 125 gives "02:05" with no hour
    // field.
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
        // February defers to isIfRunYear, which converts the date to local time again.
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
    // In the worst case every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Every other byte becomes '%' and two hex digits, high nibble first: a space (0x20) gives
        // "%20".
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
    // Blanks, signs and zeros are skipped wherever they come before the first other character. So
    // "-0" and "000" are false, "007" and "+1" true, and "no" false.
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
        // Growth stops once the value passes ten digits, which already exceeds INT_MAX, so long
        // texts cannot overflow and still saturate: "99999999999" gives INT_MAX, and with a minus
        // sign INT_MIN.
        if (value < 10000000000LL)
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    // With no digit after the optional blanks and sign the result is 0, as for "abc" or "-"; "
    // -42px" gives -42.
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
    // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4. A
    // continuation byte or 0xF8 and above gives 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    // Leads 0xC0 and 0xC1 could only encode values below 0x80, an overlong form.
    if (length == 2 && c < 0xC2)
        return 0;
    // For a one-byte sequence at the last position, i+1 would be past the end, so the index falls
    // back to i. next is only consulted for three- and four-byte forms, where it exists.
    unsigned char next = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    if (length == 3 && ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0)))
        return 0;  // overlong, or a UTF-16 surrogate
    // Four-byte forms must lie in 0x10000..0x10FFFF, so after 0xF0 the second byte must be at
    // least 0x90, and after 0xF4 below 0x90.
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
    // An empty text is valid.
    for (size_t i = 0; i < text.size();) {
        size_t length = utf8SequenceLength(text, i);
        if (!length)
            return false;
        i += length;
    }
    return true;
}
