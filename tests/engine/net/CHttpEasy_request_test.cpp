// The request the client writes: request line, Host, Range and the fixed block.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/CHttpEasy.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/scripted_server.h"

namespace {

const char kEmptyReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The request head the server received for one Open of `url_path`.
std::string RequestFor(const std::string& url_path, bool always_range = false)
{
    ScriptedServer server({kEmptyReply});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + url_path;
    CHttpEasy http(url.c_str());
    http.SetAlwaysRange(always_range);
    EXPECT_TRUE(http.Open(nullptr));
    http.Close();
    return server.last_request();
}

TEST(CHttpEasyRequest, WritesTheLinesInOrder)
{
    ScriptedServer server({kEmptyReply});
    CHttpEasy http(server.url("/a/b?c=d").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    http.Close();
    std::string expected = "GET /a/b?c=d HTTP/1.1\r\n"
                           "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
                           "Accept: */*\r\n"
                           "Accept-Language: zh-CN\r\n"
                           "Accept-Encoding: gzip, deflate\r\n"
                           "User-Agent: AppleCoreMedia/1.0.0.9A405 (iPad; U; CPU OS 5_0_1 like Mac OS X; zh_cn)\r\n"
                           "Connection: keep-alive\r\n\r\n";
    EXPECT_EQ(server.last_request(), expected);
    EXPECT_STREQ(http.GetFinalUrl(), server.url("/a/b?c=d").c_str());
}

TEST(CHttpEasyRequest, PathAndRangeLines)
{
    struct Case {
        const char* url_path;
        bool always_range;
        const char* request_line;
        bool has_range;
    };
    const Case cases[] = {
        {"", false, "GET / HTTP/1.1\r\n", false},
        {"/with space/x y", false, "GET /with+space/x+y HTTP/1.1\r\n", false},
        {"/r", true, "GET /r HTTP/1.1\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url_path);
        std::string request = RequestFor(c.url_path, c.always_range);
        EXPECT_EQ(request.compare(0, strlen(c.request_line), c.request_line), 0) << request;
        EXPECT_EQ(request.find("\r\nRange: bytes=0-\r\n") != std::string::npos, c.has_range) << request;
    }
}

TEST(CHttpEasyRequest, UserAgentCanBeReplacedOrDropped)
{
    ScriptedServer server({kEmptyReply, kEmptyReply});
    CHttpEasy http(server.url("/").c_str());
    http.SetUserAgent("Tester/2");
    ASSERT_TRUE(http.Open(nullptr));
    http.Close();
    http.SetUserAgent(nullptr);
    ASSERT_TRUE(http.Open(nullptr));
    http.Close();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("\r\nUser-Agent: Tester/2\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].find("User-Agent"), std::string::npos);
}

TEST(CHttpEasyRequest, ExtraHeaderIsStoredButNotSent)
{
    ScriptedServer server({kEmptyReply});
    CHttpEasy http(server.url("/").c_str());
    http.SetExtraHeader("X-Secret: 1");
    http.SetFlag(true);
    ASSERT_TRUE(http.Open(nullptr));
    http.Close();
    EXPECT_EQ(server.last_request().find("X-Secret"), std::string::npos);
}

TEST(CHttpEasyRequest, UnusableUrlsFailOpen)
{
    const char* urls[] = {
        "http:///nohost",
        "",
        "http://127.0.0.1:99999/",
        "http://127.0.0.1:1/a\r\nX-Injected: 1",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        CHttpEasy http(url);
        EXPECT_FALSE(http.Open(nullptr));
        EXPECT_STREQ(http.GetFinalUrl(), url);
        http.Close();  // nothing to do after a failed Open
    }
}

TEST(CHttpEasyRequest, ConnectionRefusedFailsOpen)
{
    int port;
    {
        ScriptedServer server(std::vector<ScriptedReply>{});
        port = server.port();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    CHttpEasy http(url.c_str());
    EXPECT_FALSE(http.Open(nullptr));
    EXPECT_EQ(http.GetStatusCode(), 0);
    EXPECT_EQ(http.GetFinalUrl() != nullptr, true);
}

TEST(CHttpEasyRequest, GetFinalUrlIsNullBeforeOpen)
{
    CHttpEasy http("http://127.0.0.1/");
    EXPECT_EQ(http.GetFinalUrl(), nullptr);
}

}  // namespace
