/*
 * A test HTTP server whose replies can be bent per path. Put() stores documents, SetFault()
 * attaches a Fault that Serve() applies, and each request's Range header is logged per path for
 * Requests(), TotalRequests() and Ranges(). All three maps share _lock. Serve() holds it only
 * while logging and copying what it needs, so sending runs unlocked. Serve() answers one request
 * per connection, in a fixed order: an optional 103, then error statuses, then range refusals,
 * then a 200 or 206 with optional gzip, altered length, truncation, stall or reset.
 */
#include "tests/support/misbehaving_server.h"

#include "tests/support/compression.h"

#include <sys/socket.h>

#include <algorithm>

namespace {

// Sent as the body of a 416 when refuse_ranges_with_page is set.
const char kWebPage[] = "<!DOCTYPE html><html><head><title>Sign in</title></head><body>Sign in to continue "
                        "using this network.</body></html>\n";

// The start of a "bytes=N-" or "bytes=N-M" value; false for anything else.
bool RangeStart(const std::string& value, uint64_t* start)
{
    // "bytes=500-" and "bytes=500-999" both give 500, since strtoull stops at the dash and the
    // range end is ignored. "bytes=-100" is rejected because its seventh character is not a digit.
    if (value.compare(0, 6, "bytes=") != 0 || value.size() == 6 || value[6] < '0' || value[6] > '9')
        return false;
    *start = std::strtoull(value.c_str() + 6, nullptr, 10);
    return true;
}

// Drops the query, so "/a?x=1" and "/a" share documents, faults and counts.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

MisbehavingServer::MisbehavingServer() { Start(); }

MisbehavingServer::~MisbehavingServer() { Stop(); }

void MisbehavingServer::Put(const std::string& path, const std::string& body)
{
    std::lock_guard<std::mutex> lock(_lock);
    _documents[path] = body;
}

void MisbehavingServer::SetFault(const std::string& path, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(_lock);
    _faults[path] = fault;
}

void MisbehavingServer::ClearFault(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_lock);
    _faults.erase(path);
}

int MisbehavingServer::Requests(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_lock);
    auto found = _ranges.find(path);
    return found == _ranges.end() ? 0 : int(found->second.size());
}

int MisbehavingServer::TotalRequests() const
{
    std::lock_guard<std::mutex> lock(_lock);
    int total = 0;
    for (const auto& entry : _ranges)
        total += int(entry.second.size());
    return total;
}

std::vector<std::string> MisbehavingServer::Ranges(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_lock);
    auto found = _ranges.find(path);
    return found == _ranges.end() ? std::vector<std::string>() : found->second;
}

bool MisbehavingServer::TakeFault(const std::string& path, Fault* fault)
{
    // Runs with _lock held. A fault with times 0 is spent, a negative times never runs out, and
    // `after` first skips that many requests. E.g. {after 1, times 2}: request 1 is normal,
    // requests 2 and 3 get the fault, later ones are normal.
    auto found = _faults.find(path);
    if (found == _faults.end() || found->second.times == 0)
        return false;
    if (found->second.after > 0) {
        found->second.after--;
        return false;
    }
    *fault = found->second;
    if (found->second.times > 0)
        found->second.times--;
    return true;
}

void MisbehavingServer::Serve(LoopbackConnection& connection, int)
{
    std::string head;
    if (!connection.ReadRequestHead(&head))
        return;
    std::string path = PathOf(RequestTarget(head));
    std::string range = RequestHeader(head, "Range");
    Fault fault;
    std::string document;
    bool found;
    {
        std::lock_guard<std::mutex> lock(_lock);
        // Each request is logged whether or not the path exists, so the counts include 404s and
        // faulted replies.
        _ranges[path].push_back(range);
        TakeFault(path, &fault);
        auto doc = _documents.find(path);
        found = doc != _documents.end();
        if (found)
            document = doc->second;
    }

    if (fault.early_hints && !connection.SendAll("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"))
        return;
    // A fault status overrides even a stored document and sends an empty body. An unknown path
    // without one gets 404.
    if (fault.status != 0 || !found) {
        int status = fault.status != 0 ? fault.status : 404;
        connection.SendAll("HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n");
        return;
    }
    if (!fault.replace_body.empty())
        document = fault.replace_body;

    uint64_t size = document.size();
    uint64_t start = 0;
    // A range is honoured only against the stored body. With ignore_ranges or a replacement body,
    // the full body goes out as 200.
    bool ranged = !fault.ignore_ranges && fault.replace_body.empty() && RangeStart(range, &start);
    // The page is sent only for a range past byte 0, so "bytes=0-" is still served normally.
    if (ranged && start > 0 && fault.refuse_ranges_with_page) {
        std::string page = kWebPage;
        connection.SendAll("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
        return;
    }
    if (ranged && start >= size) {
        connection.SendAll("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }

    std::string reply;
    std::string body;
    if (ranged) {
        int64_t shown = int64_t(start) + fault.range_start_shift;
        // The shift makes the reply start at a byte other than the one asked, kept within the
        // document. E.g. size 1000, "bytes=500-" and shift -100 give "bytes 400-999/1000".
        uint64_t first = uint64_t(std::clamp<int64_t>(shown, 0, int64_t(size) - 1));
        body = document.substr(first);
        // range_total_text replaces the total after the slash as given. Otherwise
        // range_total_extra is added to the real size.
        std::string total = fault.range_total_text.empty()
                                ? std::to_string(int64_t(size) + fault.range_total_extra)
                                : fault.range_total_text;
        reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                std::to_string(size - 1) + "/" + total + "\r\n";
    } else {
        body = document;
        reply = "HTTP/1.1 200 OK\r\n";
    }
    if (fault.gzip) {
        // Compression follows slicing, so a ranged gzip reply compresses only the tail, and the
        // length below counts compressed bytes.
        body = Gzip(body);
        reply += "Content-Encoding: gzip\r\n";
    }
    // With no_length and no text override, no Content-Length goes out, and the end of the body is
    // known only when the connection closes.
    if (!fault.content_length.empty())
        reply += "Content-Length: " + fault.content_length + "\r\n";
    else if (!fault.no_length)
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";

    size_t send = body.size();
    if (fault.cut_at >= 0)
        send = std::min(send, size_t(fault.cut_at));
    if (fault.stall)
        send = std::min(send, size_t(fault.stall_after));
    if (!connection.SendAll(reply) || !connection.SendAll(body.data(), send))
        return;
    if (fault.stall)
        connection.HoldOpen();
    if (fault.reset && fault.cut_at >= 0) {
        // Let the bytes sent reach the client, then break the connection
        // with a reset instead of a clean close.
        connection.Pause(30);
        struct linger abort_close = {1, 0};
        // Linger on with a zero timeout makes the close that follows Serve() send a reset.
        setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    }
}
