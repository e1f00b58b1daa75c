// A test HTTP server that replays raw reply bytes written by the test, for
// replies no real server would send (malformed heads, cut chunks, odd status
// lines, challenges, redirects, slow or stalled answers).
//
// Each accepted connection reads one request head (up to its blank line),
// records it, then sends the reply chosen for it: the next entry of the list
// given to the constructor, or what the handler returns for the request. A
// connection beyond the end of the list is closed without a reply. After the
// reply the connection is closed, unless the reply asks to stall.
//
//   ScriptedServer server({ScriptedReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
//   CHttpEasy http(server.url("/a").c_str());
//   ...
//   EXPECT_NE(server.requests()[0].find("GET /a HTTP/1.1\r\n"), std::string::npos);
//
// The destructor stops the server and joins its threads (a stalled
// connection is released at once).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

struct ScriptedReply {
    ScriptedReply() = default;
    ScriptedReply(std::string raw) : bytes(std::move(raw)) {}  // NOLINT: a reply is its bytes
    ScriptedReply(const char* raw) : bytes(raw) {}            // NOLINT

    std::string bytes;             // sent as they are
    int delay_ms = 0;              // wait after the request head, before the first byte
    size_t cut_at = std::string::npos;  // send only this many bytes of `bytes`
    int step_delay_ms = 0;         // when > 0, send in pieces of `step_bytes` with this pause between
    size_t step_bytes = 1;
    bool stall = false;            // after sending, keep the connection open (no close)
    bool skip_request = false;     // reply at once, without waiting for a request head
};

class ScriptedServer : public LoopbackServer {
public:
    // Sees the request head and the connection index (from 0).
    using Handler = std::function<ScriptedReply(const std::string& request, int index)>;

    explicit ScriptedServer(std::vector<ScriptedReply> replies);
    explicit ScriptedServer(Handler handler);
    ~ScriptedServer() override;

    // Every request head received, in the order of arrival.
    std::vector<std::string> requests() const;
    // The last request head, empty when none arrived.
    std::string last_request() const;

protected:
    void Serve(LoopbackConnection& connection, int index) override;

private:
    ScriptedReply ReplyFor(const std::string& request, int index, bool* found);

    Handler _handler;
    std::vector<ScriptedReply> _replies;
    mutable std::mutex _lock;
    std::vector<std::string> _requests;  // guarded by _lock
};
