// A test HTTP server that serves documents held in memory and misbehaves on
// request, the way broken servers, caches, proxies and captive portals do:
// it ignores ranges, labels a part with the wrong start or total, answers 416
// with a page, closes a body early while its length says more, stalls
// mid-body, sends coded bodies nobody asked for, sends interim 1xx heads,
// replaces a document by a web page, or answers a status of its own.
//
//   MisbehavingServer server;
//   server.Put("/seg0.ts", bytes);
//   MisbehavingServer::Fault ignore;
//   ignore.ignore_ranges = true;
//   server.SetFault("/seg0.ts", ignore);
//   ... server.url("/seg0.ts") ... server.Requests("/seg0.ts") ...
//
// Without a fault a document is served like a sound content server: GET,
// "Range: bytes=N-" / "bytes=N-M" give 206 with Content-Range, a start at or
// past the end 416; the connection closes after each answer. Every request
// is counted per path (query strings ignored). Thread per connection; the
// destructor stops the server and releases stalled connections at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

class MisbehavingServer : public LoopbackServer {
public:
    struct Fault {
        int status = 0;                 // when not 0: this status with an empty body
        bool ignore_ranges = false;     // 200 with the whole body, whatever Range says
        int64_t range_start_shift = 0;  // a 206 names (and sends) the part this far from the start asked
        int64_t range_total_extra = 0;  // a 206 states a total this much larger than the document
        std::string range_total_text;   // when set: the total written in Content-Range as it is
        bool refuse_ranges_with_page = false;  // a request from a position > 0 gets 416 and a web page
        std::string content_length;     // when set: the Content-Length value sent as it is
        int64_t cut_at = -1;            // >= 0: close after this many body bytes (the length says all)
        bool reset = false;             // with cut_at: end with a connection reset, not a clean close
        bool no_length = false;         // no Content-Length: the body ends when the connection closes
        bool stall = false;             // send `stall_after` body bytes, then stay silent
        uint64_t stall_after = 0;
        bool gzip = false;              // gzip-code the body (Content-Encoding), asked or not
        bool early_hints = false;       // a "103 Early Hints" head before the real one
        std::string replace_body;       // when set: sent instead of the document (status 200)
        int after = 0;                  // answers served soundly before the fault starts
        int times = -1;                 // answers the fault applies to; -1: every one
    };

    MisbehavingServer();
    ~MisbehavingServer() override;

    void Put(const std::string& path, const std::string& body);
    void SetFault(const std::string& path, const Fault& fault);
    void ClearFault(const std::string& path);

    // Requests that arrived for `path`, and for every path.
    int Requests(const std::string& path) const;
    int TotalRequests() const;
    // The Range values of the requests for `path`, in order ("" when none).
    std::vector<std::string> Ranges(const std::string& path) const;

protected:
    void Serve(LoopbackConnection& connection, int index) override;

private:
    bool TakeFault(const std::string& path, Fault* fault);

    mutable std::mutex _lock;
    std::map<std::string, std::string> _documents;       // guarded by _lock
    std::map<std::string, Fault> _faults;                // guarded by _lock
    std::map<std::string, std::vector<std::string>> _ranges;  // guarded by _lock: per path
};
