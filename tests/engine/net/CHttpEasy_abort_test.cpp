// Abort from another thread ends any wait of the owning thread at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/net/CHttpEasy.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CHttpEasyAbort, EndsAStalledRead)
{
    ScriptedReply reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    reply.stall = true;
    ScriptedServer server({reply});
    CHttpEasy http(server.url("/").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    char buffer[100];
    ASSERT_EQ(http.Read(buffer, sizeof buffer), 3);
    auto started = Clock::now();
    {
        DelayedAbort abort(http, 100);
        EXPECT_EQ(http.Read(buffer, sizeof buffer), -1);
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(http.HasFailed());
    // Every later wait of the session returns at once.
    EXPECT_EQ(http.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(http.Seek(1), 1);
    EXPECT_EQ(http.Read(buffer, sizeof buffer), 0);
    http.Close();
}

TEST(CHttpEasyAbort, EndsAStalledHead)
{
    ScriptedReply reply("HTTP/1.1 200 OK\r\nContent-");
    reply.stall = true;
    ScriptedServer server({reply});
    CHttpEasy http(server.url("/").c_str());
    DelayedAbort abort(http, 100);
    EXPECT_FALSE(http.Open(nullptr));
}

TEST(CHttpEasyAbort, EndsASlowChunkedBody)
{
    ScriptedReply reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "1\r\na\r\n1\r\nb\r\n1\r\nc\r\n1\r\nd\r\n1\r\ne\r\n0\r\n\r\n");
    reply.step_delay_ms = 200;
    reply.step_bytes = 1;
    ScriptedServer server({reply});
    CHttpEasy http(server.url("/").c_str());
    DelayedAbort abort(http, 150);
    if (http.Open(nullptr)) {
        Fetched got;
        ReadToEnd(http, &got);
        EXPECT_EQ(got.last_read, -1);
        http.Close();
    }
}

TEST(CHttpEasyAbort, AfterCloseDoesNothing)
{
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    CHttpEasy http(server.url("/").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    http.Close();
    http.Abort();
    // A new Open starts with a fresh wake channel.
    Fetched got = Fetch(http);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.body, "ok");
}

TEST(CHttpEasyAbort, BeforeOpenHoldsUntilClose)
{
    // The aborting thread may win the race with the owner's Open: that Open
    // must not start a transfer nobody wants any more.
    // One reply for each Open, in case an aborted one still got connected.
    const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    ScriptedServer server({ok, ok, ok});
    CHttpEasy http(server.url("/").c_str());
    http.Abort();
    EXPECT_FALSE(http.Open(nullptr));
    EXPECT_FALSE(http.Open(nullptr));
    // Close clears it: the object can be used again.
    http.Close();
    Fetched got = Fetch(http);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.body, "ok");
}

// A listening socket that never accepts, with its backlog filled, leaves
// further connects unanswered.
class DeafListener {
public:
    DeafListener()
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(_fd, 0);
        socklen_t length = sizeof address;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
        for (int& filler : _fillers) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~DeafListener()
    {
        for (int filler : _fillers)
            close(filler);
        close(_fd);
    }
    const std::string& url() const { return _url; }

private:
    int _fd;
    int _fillers[3];
    std::string _url;
};

// Calls Abort every 20 ms until the owner says it is done, so an Abort that
// lands before the Open starts is repeated.
class RepeatedAbort {
public:
    explicit RepeatedAbort(CHttpEasy& http)
        : _thread([this, &http] {
              while (!_done.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  http.Abort();
              }
          })
    {
    }
    ~RepeatedAbort()
    {
        _done = true;
        _thread.join();
    }

private:
    std::atomic<bool> _done{false};
    std::thread _thread;
};

TEST(CHttpEasyAbort, ConnectTimeoutBoundsAnUnansweredConnect)
{
    DeafListener deaf;
    CHttpEasy http(deaf.url().c_str());
    http.SetConnectTimeout(200);
    // Should the system answer the connect after all, this ends the test.
    DelayedAbort safety(http, 5000);
    auto started = Clock::now();
    EXPECT_FALSE(http.Open(nullptr));
    auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(4));
}

TEST(CHttpEasyAbort, EndsAConnectWithoutLimit)
{
    DeafListener deaf;
    CHttpEasy http(deaf.url().c_str());
    http.SetConnectTimeout(-1);
    RepeatedAbort abort(http);
    EXPECT_FALSE(http.Open(nullptr));
}

}  // namespace
