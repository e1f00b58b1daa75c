/*
 * Serves the files under _root over HTTP on connections that LoopbackServer hands to Serve. Serve
 * reads request heads one after another on one connection and passes each to Answer. Answer copies
 * the settings and the path's fault under _lock, checks the request, opens the file, resolves the
 * Range, writes and logs the head, then streams the body through SendBody, which paces it to the
 * rate limit. A false result from Answer ends the connection. The settings, the faults and the log
 * are shared by all connection threads, so each access takes _lock.
 */
#include "tests/support/range_file_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>

namespace {

constexpr size_t SEND_BLOCK = 256 * 1024;

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool ParseNumber(const std::string& text, uint64_t* out)
{
    // More than 19 digits is refused, so the value always fits in 64 bits: the largest 19-digit
    // number is below 2^64.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = value;
    return true;
}

enum class RangeKind { None, Satisfiable, Unsatisfiable };

// Reads a single "bytes=" range against a file of `size` bytes.
RangeKind ParseRange(const std::string& value, uint64_t size, uint64_t* start, uint64_t* end)
{
    // Only one "bytes=" range is read; a list with commas counts as no range, so the whole file is
    // served with 200.
    if (value.compare(0, 6, "bytes=") != 0 || value.find(',') != std::string::npos)
        return RangeKind::None;
    std::string spec = value.substr(6);
    size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return RangeKind::None;
    std::string first = spec.substr(0, dash);
    std::string last = spec.substr(dash + 1);
    uint64_t a = 0, b = 0;
    // Suffix form "bytes=-S" asks for the last S bytes. For example, with size 1000, "bytes=-300"
    // gives 700-999, and an S of 1000 or more gives the whole file.
    if (first.empty()) {
        if (!ParseNumber(last, &b) || b == 0)
            return RangeKind::None;
        if (size == 0)
            return RangeKind::Unsatisfiable;
        *start = b >= size ? 0 : size - b;
        *end = size - 1;
        return RangeKind::Satisfiable;
    }
    if (!ParseNumber(first, &a))
        return RangeKind::None;
    // An end before the start makes the header ignored (200), not 416.
    if (!last.empty() && (!ParseNumber(last, &b) || b < a))
        return RangeKind::None;
    // With size 1000, "bytes=1000-" is unsatisfiable, while "bytes=900-2000" is clamped to
    // 900-999.
    if (a >= size)
        return RangeKind::Unsatisfiable;
    *start = a;
    *end = last.empty() ? size - 1 : std::min(b, size - 1);
    return RangeKind::Satisfiable;
}

}  // namespace

RangeFileServer::RangeFileServer(std::string root) : _root(std::move(root))
{
    Start();
}

RangeFileServer::~RangeFileServer()
{
    Stop();
}

void RangeFileServer::SetRangesEnabled(bool enabled)
{
    std::lock_guard<std::mutex> hold(_lock);
    _ranges_enabled = enabled;
}

void RangeFileServer::SetRateLimit(uint64_t bytes_per_second)
{
    std::lock_guard<std::mutex> hold(_lock);
    _rate_limit = bytes_per_second;
}

void RangeFileServer::SetFault(const std::string& path, const Fault& fault)
{
    std::lock_guard<std::mutex> hold(_lock);
    _faults[path] = fault;
}

void RangeFileServer::ClearFault(const std::string& path)
{
    std::lock_guard<std::mutex> hold(_lock);
    _faults.erase(path);
}

std::vector<RangeFileServer::LogEntry> RangeFileServer::log() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _log;
}

void RangeFileServer::ClearLog()
{
    std::lock_guard<std::mutex> hold(_lock);
    _log.clear();
}

void RangeFileServer::Log(const std::string& head, int status)
{
    std::lock_guard<std::mutex> hold(_lock);
    _log.push_back({RequestMethod(head), RequestTarget(head), RequestHeader(head, "Range"), status});
}

void RangeFileServer::Serve(LoopbackConnection& connection, int index)
{
    std::string head;
    // Keeps the connection alive: it ends when no further head can be read, when Answer fails, or
    // when the client asks to close.
    while (connection.ReadRequestHead(&head)) {
        if (!Answer(connection, head))
            return;
        // Compares only the first five characters and ignores case, so "Close" also ends the
        // connection.
        if (strncasecmp(RequestHeader(head, "Connection").c_str(), "close", 5) == 0)
            return;
    }
}

bool RangeFileServer::Answer(LoopbackConnection& connection, const std::string& head)
{
    std::string method = RequestMethod(head);
    std::string target = RequestTarget(head);
    // The query is dropped, so both the fault lookup and the file path ignore it.
    std::string path = target.substr(0, target.find('?'));

    bool ranges_enabled;
    uint64_t rate;
    Fault fault;
    bool has_fault = false;
    {
        std::lock_guard<std::mutex> hold(_lock);
        ranges_enabled = _ranges_enabled;
        rate = _rate_limit;
        auto found = _faults.find(path);
        if (found != _faults.end()) {
            fault = found->second;
            has_fault = true;
            // times is counted down under the lock, and the fault is erased when it reaches 0, so
            // times = 2 covers exactly two answers. A value of 0 or less is never counted down and
            // stays in force.
            if (found->second.times > 0 && --found->second.times == 0)
                _faults.erase(found);
        }
    }

    // Sends a head with an empty body and logs its status; it returns whether the send worked, so
    // the connection stays usable afterwards.
    auto simple = [&](int status, const std::string& extra) {
        Log(head, status);
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n" + extra
            + "Content-Length: 0\r\n\r\n";
        return connection.SendAll(reply);
    };

    // Any target containing ".." gets 400, so no path can step out of _root.
    if ((method != "GET" && method != "HEAD") || path.empty() || path[0] != '/'
        || path.find("..") != std::string::npos)
        return simple(400, "");
    // Checked before opening the file, so a status fault also works for paths with no file.
    if (has_fault && fault.status != 0)
        return simple(fault.status, "");

    std::string file = _root + path;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // A path that is not a regular file, such as a folder, also gets 404.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            close(fd);
        return simple(404, "");
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);

    uint64_t start = 0, end = size == 0 ? 0 : size - 1;
    int status = 200;
    std::string range = RequestHeader(head, "Range");
    if (ranges_enabled && !range.empty()) {
        switch (ParseRange(range, size, &start, &end)) {
        case RangeKind::Satisfiable: status = 206; break;
        case RangeKind::Unsatisfiable:
            close(fd);
            return simple(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
        case RangeKind::None: start = 0; break;
        }
    }
    // For example, start 700 and end 999 give 300 bytes. An empty file gets 0 here, because end +
    // 1 - start would give 1.
    uint64_t length = size == 0 ? 0 : end + 1 - start;
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    reply += "Content-Type: application/octet-stream\r\n";
    reply += "Accept-Ranges: " + std::string(ranges_enabled ? "bytes" : "none") + "\r\n";
    if (status == 206)
        reply += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size) + "\r\n";
    reply += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    // Logged before the body goes out, so the entry records the status even when sending the body
    // fails later.
    Log(head, status);

    bool ok = connection.SendAll(reply);
    // HEAD gets the head only, with the Content-Length that a GET would have sent.
    if (ok && method == "GET") {
        // A stall sends at most stall_after bytes. The connection is held open only if that part
        // went out, and ok is false in either case, so Serve ends the connection.
        if (has_fault && fault.stall) {
            uint64_t part = std::min(fault.stall_after, length);
            if (SendBody(connection, fd, start, part, rate))
                connection.HoldOpen();
            ok = false;
        } else {
            ok = SendBody(connection, fd, start, length, rate);
        }
    }
    close(fd);
    return ok;
}

bool RangeFileServer::SendBody(LoopbackConnection& connection, int fd, uint64_t start, uint64_t length, uint64_t rate)
{
    std::vector<char> block(SEND_BLOCK);
    // With a rate limit, pieces are small and each waits for its share of time.
    size_t piece = rate > 0 ? static_cast<size_t>(std::clamp<uint64_t>(rate / 20, 1, SEND_BLOCK)) : SEND_BLOCK;
    auto began = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    while (sent < length) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(piece, length - sent));
        ssize_t got = pread(fd, block.data(), want, static_cast<off_t>(start + sent));
        // A read of 0 bytes means the file is shorter than its stat said, so the body cannot be
        // finished.
        if (got <= 0)
            return false;
        if (!connection.SendAll(block.data(), static_cast<size_t>(got)))
            return false;
        sent += static_cast<uint64_t>(got);
        if (rate > 0) {
            // Each piece is due at the time its bytes take at the set rate; after 10000 bytes at
            // 100000 B/s that is 100 ms after began.
            auto due = began + std::chrono::microseconds(sent * 1000000 / rate);
            auto now = std::chrono::steady_clock::now();
            if (due > now) {
                // A wait under a millisecond rounds to 0 and is skipped. A failed Pause aborts the
                // body.
                int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
                if (ms > 0 && !connection.Pause(ms))
                    return false;
            }
        }
    }
    return true;
}
