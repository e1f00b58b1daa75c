// A small HTTP/1.1 file server for tests and benchmarks: serves the files of
// one folder with byte ranges, like a content server holding media segments.
//
// - GET and HEAD of "/<relative path>" (query strings are ignored).
// - "Range: bytes=N-", "bytes=N-M" and "bytes=-S" give 206 with
//   Content-Range; a range that starts at or after the end gives 416 with
//   "Content-Range: bytes */<size>". Other range forms are ignored (200).
// - SetRangesEnabled(false) makes it ignore Range (always 200, whole body).
// - SetRateLimit(bytes per second) slows bodies down; 0 means no limit.
// - SetFault(path, ...) makes one path answer with a status code of its own
//   (empty body), or send its head and part of the body and then stall until
//   the client goes away or the server stops.
// - Every request is logged (method, target, Range value, status).
// - A missing file gives 404. Connections are kept alive between requests
//   unless the client says "Connection: close".
//
// Thread per connection; the destructor stops the server and joins them all.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

class RangeFileServer : public LoopbackServer {
public:
    struct Fault {
        int status = 0;                 // when not 0: answer with this status, empty body
        bool stall = false;             // send the head and `stall_after` body bytes, then stall
        uint64_t stall_after = 0;
        int times = -1;                 // answers the fault applies to; -1 for every one
    };

    struct LogEntry {
        std::string method;
        std::string target;
        std::string range;  // the Range header's value, empty when none
        int status = 0;
    };

    explicit RangeFileServer(std::string root);
    ~RangeFileServer() override;

    void SetRangesEnabled(bool enabled);
    void SetRateLimit(uint64_t bytes_per_second);
    void SetFault(const std::string& path, const Fault& fault);
    void ClearFault(const std::string& path);

    std::vector<LogEntry> log() const;
    void ClearLog();

protected:
    void Serve(LoopbackConnection& connection, int index) override;

private:
    // False when the connection must end.
    bool Answer(LoopbackConnection& connection, const std::string& head);
    bool SendBody(LoopbackConnection& connection, int fd, uint64_t start, uint64_t length, uint64_t rate);
    void Log(const std::string& head, int status);

    std::string _root;
    mutable std::mutex _lock;
    bool _ranges_enabled = true;           // guarded by _lock, like the fields below
    uint64_t _rate_limit = 0;
    std::map<std::string, Fault> _faults;
    std::vector<LogEntry> _log;
};
