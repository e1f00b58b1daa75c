/*
 * Writes log lines to standard error, after masking secret values, unless VEXA_LOG is exactly "0".
 * maskSecrets scans a line once and finds each whole name. When the name is followed by '=', or is
 * quoted and followed by ':' and a quoted value, it asks isSecretName about it and uses valueEnd
 * to skip the value it replaces.
 */
#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

bool enabled() {
    // Read once, on first use: unset, empty or any value but "0" leaves logging on.
    static const bool on = [] {
        const char* value = std::getenv("VEXA_LOG");
        return !(value && std::strcmp(value, "0") == 0);
    }();
    return on;
}

std::mutex g_lock;

constexpr const char* kMask = "***";

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '%';
}

// Names are compared after percent-decoding "%5F" and the like, lower case.
bool isSecretName(const std::string& name) {
    std::string plain;
    for (size_t i = 0; i < name.size(); i++) {
        // Example: "access%5Ftoken" decodes to "access_token" and matches; words match as
        // substrings, so "passwordHint" matches too.
        if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
            plain.push_back(static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            plain.push_back(name[i]);
        }
    }
    std::transform(plain.begin(), plain.end(), plain.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"token", "password", "passwd", "secret"})
        if (plain.find(word) != std::string::npos)
            return true;
    return false;
}

// The end of a value that starts at `from`: form and query values end at
// '&', '#', white space or a quote; a quoted JSON value at its closing quote.
size_t valueEnd(const std::string& line, size_t from, bool quoted) {
    size_t i = from;
    // Returns the index of the closing quote, which the caller then copies as ordinary text. A
    // backslash skips the character after it, so \" does not end the value; an unterminated value
    // runs to the end of the line.
    if (quoted) {
        while (i < line.size() && line[i] != '"') {
            if (line[i] == '\\' && i + 1 < line.size())
                i++;
            i++;
        }
        return std::min(i, line.size());
    }
    while (i < line.size() && line[i] != '&' && line[i] != '#' && line[i] != '"' && line[i] != '\'' &&
           !std::isspace(static_cast<unsigned char>(line[i])))
        i++;
    return i;
}

}  // namespace

std::string maskSecrets(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        // A name starts where the previous character cannot be part of one.
        if (!isNameChar(line[i]) || (i > 0 && isNameChar(line[i - 1]))) {
            out.push_back(line[i++]);
            continue;
        }
        size_t nameEnd = i;
        while (nameEnd < line.size() && isNameChar(line[nameEnd]))
            nameEnd++;
        std::string name = line.substr(i, nameEnd - i);
        size_t p = nameEnd;
        // The JSON form needs the name in quotes and a value starting with a quote; a number or
        // other unquoted JSON value after a secret name is left as it is.
        bool json = i > 0 && line[i - 1] == '"' && p < line.size() && line[p] == '"';
        if (json) {
            p++;
            while (p < line.size() && line[p] == ' ')
                p++;
            if (p < line.size() && line[p] == ':') {
                p++;
                while (p < line.size() && line[p] == ' ')
                    p++;
                if (p < line.size() && line[p] == '"' && isSecretName(name)) {
                    out.append(line, i, p + 1 - i);
                    out += kMask;
                    i = valueEnd(line, p + 1, true);
                    continue;
                }
            }
        } else if (p < line.size() && line[p] == '=' && isSecretName(name)) {
            out.append(line, i, p + 1 - i);
            size_t end = valueEnd(line, p + 1, false);
            // An empty value, as in "token=&x", gets no mask, so the line shows that nothing was
            // sent.
            if (end > p + 1)
                out += kMask;
            i = end;
            continue;
        }
        out.append(line, i, nameEnd - i);
        i = nameEnd;
    }
    return out;
}

void logLine(const std::string& line) {
    if (!enabled())
        return;
    // Masking runs before the lock is taken, so only the write is serialised, and a line and its
    // newline are never split by another thread.
    const std::string masked = maskSecrets(line);
    std::lock_guard<std::mutex> lock(g_lock);
    std::fwrite(masked.data(), 1, masked.size(), stderr);
    std::fputc('\n', stderr);
}

void logf(const char* format, ...) {
    if (!enabled())
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass measures on a copy, since a va_list is used up once read. A length of 5 gives
    // a 6-byte buffer for the terminator and a resize back to 5; a length of 0 or an error logs an
    // empty line.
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
