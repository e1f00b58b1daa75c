// Shared answer helpers of the routes (see ServiceContext.h).
#include "tools/demo-service/ServiceContext.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

namespace {
// How far the service's clock runs ahead of the system's (set once at start).
std::atomic<long long> g_clockOffset{0};
} // namespace

// The offset is zero until set_now_seconds runs, so the service clock is the system clock;
// afterwards it moves with the system clock.
long long now_seconds() {
    return static_cast<long long>(time(nullptr)) + g_clockOffset.load();
}

void set_now_seconds(long long instant) {
    // The offset is fixed against the system time at this call: an instant 1000 seconds ahead
    // gives an offset of 1000.
    g_clockOffset = instant - static_cast<long long>(time(nullptr));
}

bool parse_now(const std::string& text, long long* out) {
    // The "@" form needs at least one digit after the sign; a lone "@" falls through to the date
    // parse and fails there.
    if (text.size() > 1 && text[0] == '@') {
        char* end = nullptr;
        long long seconds = std::strtoll(text.c_str() + 1, &end, 10);
        // Trailing characters or a negative number reject the text, so "@12x" fails.
        if (*end != '\0' || seconds < 0)
            return false;
        *out = seconds;
        return true;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // A seventh match (%c) means text after the seconds and is rejected; with five matches the
    // seconds stay 0.
    int n = sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (n != 5 && n != 6)
        return false;
    if (y < 1970 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime decide whether daylight saving applies to that local time.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // mktime normalises an impossible date such as February 31 into March, which changes tm_mday,
    // so such dates are rejected.
    if (t == static_cast<time_t>(-1) || tm.tm_mday != d)
        return false;
    *out = static_cast<long long>(t);
    return true;
}

std::string beijing_time(long long seconds, const char* pattern) {
    // Adding eight hours before gmtime gives UTC+8 wall time without depending on the TZ setting.
    time_t t = static_cast<time_t>(seconds + 8 * 3600);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    // strftime returns 0 when the result does not fit in 64 bytes, which gives an empty string.
    size_t n = strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

httplib::Params parse_form(const std::string& body) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    auto decode = [&](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // A '%' needs two hex digits after it; otherwise it is copied as written, and '+' is
            // never turned into a space.
            if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 &&
                hex(s[i + 2]) >= 0) {
                out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    httplib::Params params;
    size_t pos = 0;
    // <= lets the segment after the last '&' be read; pos then passes the end and the loop stops.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos)
            amp = body.size();
        std::string pair = body.substr(pos, amp - pos);
        // Empty segments, as in "a=1&&b=2", are skipped; a key without '=' gets an empty value.
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string::npos)
                params.emplace(decode(pair), "");
            else
                params.emplace(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return params;
}

// Escapes &, <, > and double quotes; single quotes pass unchanged.
std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ServiceContext::base(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    // The Host header is used only when it is non-empty, shorter than 256 bytes and made of
    // letters, digits, '.', ':', '-' and brackets; otherwise the loopback address with the
    // service's own port is used.
    bool safe = !host.empty() && host.size() < 256;
    for (char c : host)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']'))
            safe = false;
    return "http://" + (safe ? host : "127.0.0.1:" + std::to_string(port));
}

void ServiceContext::answerJson(const httplib::Request& req, httplib::Response& res, const nlohmann::json& body) {
    // Invalid UTF-8 in strings is replaced rather than throwing during the dump.
    deliver(req, res, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            "application/json; charset=utf-8", &faults);
}

void ServiceContext::answerText(const httplib::Request& req, httplib::Response& res, const std::string& body,
                                const std::string& contentType) {
    deliver(req, res, body, contentType, &faults);
}

void ServiceContext::answerFile(const httplib::Request& req, httplib::Response& res, const std::string& path,
                                const std::string& contentType, const std::string& prefix, size_t offset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    in.seekg(static_cast<std::streamoff>(offset));
    std::string body = prefix;
    // The remainder of the file is read whole into memory before delivery.
    body.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Every answer passes through deliver with the fault rules, so configured faults apply to
    // files as well.
    deliver(req, res, std::move(body), contentType, &faults);
}
