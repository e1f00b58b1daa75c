// The shared test servers behave as their headers promise; other tests rely
// on them. Checked with plain sockets, not with the client under test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace {

// Sends `request` on a new connection and returns everything until the
// server closes (or `max` bytes).
std::string Exchange(int port, const std::string& request, size_t max = 1 << 20)
{
    // A blocking client with no time-out: a server that never closed would hang here, so the
    // stalled cases below read by hand instead.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string reply;
    // A failed connect yields an empty reply, which every expectation below treats as a mismatch
    // rather than a crash.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[65536];
        ssize_t got;
        // The size check comes before each recv, so the reply can pass max by up to one 64 KiB
        // buffer.
        while (reply.size() < max && (got = recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return reply;
}

// Connection: close makes the server end its reply by closing, which is what Exchange waits for.
std::string Get(const std::string& path, const std::string& range = "")
{
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n";
    if (!range.empty())
        request += "Range: " + range + "\r\n";
    return request + "Connection: close\r\n\r\n";
}

// Everything after the first blank line; a reply with no blank line gives an empty body, so
// headers-only replies compare equal to "".
std::string BodyOf(const std::string& reply)
{
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

TEST(RangeFileServer, RangesAndStatuses)
{
    TempDir files;
    ASSERT_TRUE(WriteFileBytes(files.file("f.bin"), "0123456789"));
    RangeFileServer server(files.path());
    struct Case {
        std::string request;
        const char* status_line;
        const char* content_range;  // nullptr: header absent
        const char* body;
    };
    const Case cases[] = {
        {Get("/f.bin"), "HTTP/1.1 200 OK", nullptr, "0123456789"},
        {Get("/f.bin?x=1", "bytes=3-"), "HTTP/1.1 206 Partial Content", "bytes 3-9/10", "3456789"},
        {Get("/f.bin", "bytes=2-4"), "HTTP/1.1 206 Partial Content", "bytes 2-4/10", "234"},
        {Get("/f.bin", "bytes=-3"), "HTTP/1.1 206 Partial Content", "bytes 7-9/10", "789"},
        {Get("/f.bin", "bytes=10-"), "HTTP/1.1 416 Range Not Satisfiable", "bytes */10", ""},
        {Get("/none"), "HTTP/1.1 404 Not Found", nullptr, ""},
        {"HEAD /f.bin HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string reply = Exchange(server.port(), c.request);
        // A zero result from compare means the status line is a prefix of the reply.
        EXPECT_EQ(reply.compare(0, strlen(c.status_line), c.status_line), 0) << reply;
        if (c.content_range) {
            EXPECT_NE(reply.find(std::string("\r\nContent-Range: ") + c.content_range + "\r\n"), std::string::npos) << reply;
        } else {
            EXPECT_EQ(reply.find("Content-Range"), std::string::npos) << reply;
        }
        EXPECT_EQ(BodyOf(reply), c.body);
    }
    auto log = server.log();
    // One log entry per request in order, so entry 1 is the ranged request with a query and entry
    // 6 the HEAD.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[1].target, "/f.bin?x=1");
    EXPECT_EQ(log[1].range, "bytes=3-");
    EXPECT_EQ(log[1].status, 206);
    EXPECT_EQ(log[6].method, "HEAD");
}

TEST(RangeFileServer, SwitchesAndFaults)
{
    TempDir files;
    ASSERT_TRUE(WriteFileBytes(files.file("f.bin"), std::string(4000, 'z')));
    RangeFileServer server(files.path());

    // With ranges off, the Range header is ignored and all 4000 bytes come back with 200.
    server.SetRangesEnabled(false);
    std::string whole = Exchange(server.port(), Get("/f.bin", "bytes=5-"));
    EXPECT_EQ(whole.compare(0, 15, "HTTP/1.1 200 OK"), 0);
    EXPECT_EQ(BodyOf(whole).size(), 4000u);
    server.SetRangesEnabled(true);

    RangeFileServer::Fault failing;
    failing.status = 503;
    server.SetFault("/f.bin", failing);
    EXPECT_EQ(Exchange(server.port(), Get("/f.bin")).compare(0, 12, "HTTP/1.1 503"), 0);
    server.ClearFault("/f.bin");

    // A stalled reply holds the connection until the server stops; its
    // destructor must not hang on it.
    RangeFileServer::Fault stall;
    // The server sends the headers and 100 body bytes, then holds the connection open without
    // closing it.
    stall.stall = true;
    stall.stall_after = 100;
    server.SetFault("/f.bin", stall);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = Get("/f.bin");
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[8192];
    // recv would block for ever once the 100 bytes are in, so the loop must stop at exactly that
    // count; the check after it shows no extra byte came with the last read.
    while (BodyOf(reply).size() < 100) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        reply.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(BodyOf(reply).size(), 100u);
    // The stalled connection is still open when the server goes out of scope, so its destructor
    // has to return with a client attached.
    server.ClearFault("/f.bin");
    close(fd);
}

TEST(RangeFileServer, RateLimitSlowsTheBody)
{
    TempDir files;
    ASSERT_TRUE(WriteFileBytes(files.file("f.bin"), std::string(20000, 'r')));
    RangeFileServer server(files.path());
    // At 100000 bytes per second, 20000 bytes take about 200 ms; the 150 ms bound below sits under
    // that figure.
    server.SetRateLimit(100000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(BodyOf(Exchange(server.port(), Get("/f.bin"))).size(), 20000u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(ScriptedServer, RepliesInOrderAndRecordsRequests)
{
    // The 19 header bytes plus "ab" make 21, so only "ab" of the body is sent before the
    // connection closes.
    ScriptedReply cut("HTTP/1.1 200 OK\r\n\r\nabcdef");
    cut.cut_at = 21;
    ScriptedReply slow("slow");
    slow.delay_ms = 50;
    slow.step_delay_ms = 5;
    // Each connection takes the next reply in list order; a fourth connection past the script gets
    // nothing back but is still accepted and recorded.
    ScriptedServer server({"first", cut, slow});
    EXPECT_EQ(Exchange(server.port(), "GET /1 HTTP/1.1\r\n\r\n"), "first");
    EXPECT_EQ(Exchange(server.port(), "GET /2 HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK\r\n\r\nab");
    EXPECT_EQ(Exchange(server.port(), "GET /3 HTTP/1.1\r\n\r\n"), "slow");
    EXPECT_EQ(Exchange(server.port(), "GET /4 HTTP/1.1\r\n\r\n"), "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1], "GET /2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(RequestTarget(requests[3]), "/4");
    EXPECT_EQ(server.connection_count(), 4);
}

TEST(ScriptedServer, HandlerSeesTheRequest)
{
    // The handler gets the raw request and the zero-based connection index; "x-echo" finds
    // "X-Echo" with its leading spaces trimmed, as the expected "hello#0" shows.
    ScriptedServer server([](const std::string& request, int index) -> ScriptedReply {
        return RequestHeader(request, "x-echo") + "#" + std::to_string(index);
    });
    EXPECT_EQ(Exchange(server.port(), "GET / HTTP/1.1\r\nX-Echo:  hello\r\n\r\n"), "hello#0");
}

TEST(ScriptedServer, StopsWithAStalledConnectionOpen)
{
    // The header promises 10 body bytes but only "12" is sent, and the stall keeps the connection
    // open.
    ScriptedReply stall("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12");
    stall.stall = true;
    auto server = std::make_unique<ScriptedServer>(std::vector<ScriptedReply>{stall});
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server->port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    char buffer[256];
    // Waiting for the first bytes makes sure the server is inside the stalled reply when it is
    // destroyed.
    ASSERT_GT(recv(fd, buffer, sizeof buffer, 0), 0);
    server.reset();  // must not wait for the client
    close(fd);
}

}  // namespace
