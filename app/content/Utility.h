// Shared helpers of the application layer: the network check every request
// path consults, date texts, size, speed and time formatting, the calendar
// helpers of the live screen, folder sizes, backup exclusion and percent
// encoding. Class operations only.
#pragma once

#include "app/content/Values.h"

#include <cstdint>
#include <string>

class Utility {
public:
    Utility() = delete;

    // False when the internet is not reachable, and on the cellular network
    // while the configuration "NetworkConfig" (default "1") is true.
    static bool checkNetwork();

    // date formatted with an ICU-style pattern ("yyyy-MM-dd HH:mm") in the
    // device time zone.
    static std::string stringFromDate(int64_t date, const std::string& format);
    // The text read with the pattern as a time of UTC+8, whatever the device
    // zone; absent when the text does not match the pattern.
    static Date dateFromString(const std::string& text, const std::string& format);
    // The same read in the device time zone (dates the system wrote itself).
    static Date localDateFromString(const std::string& text, const std::string& format);

    static std::string getSpeedString(int bytesPerSecond);
    static std::string getFileSizeString(int64_t bytes);
    static std::string getTimeString(int seconds);
    static std::string getTimeDurationString(double seconds);

    // Leap year of the date's year in the device time zone.
    static bool isIfRunYear(int64_t date);
    // Days of the date's month in the device time zone.
    static int getMonthDays(int64_t date);

    // Sum of the sizes of every file under the folder; 0 when it is missing.
    static int64_t fileSizeAtPath(const std::string& folder);

    // Excludes the item from backups; false when the file system refuses.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);

    // Percent-encodes everything but letters, digits and "-._~" (UTF-8 bytes,
    // upper-case hex), so the text can stand in any query value.
    static std::string URLEncodedString(const std::string& text);

    // The text with every byte sequence that is not UTF-8 replaced by "?".
    static std::string validUtf8(const std::string& text);
    static bool isValidUtf8(const std::string& text);

    // The truth value of a stored text: true when, after leading blanks, it
    // starts with a digit 1-9 or with Y/y/T/t.
    static bool boolValue(const Text& text);
    // The leading decimal integer of a text (optional sign), 0 when none.
    static int intValue(const std::string& text);
};
