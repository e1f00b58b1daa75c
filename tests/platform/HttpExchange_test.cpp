// The libcurl exchange against a real HTTP server on 127.0.0.1.
#include "platform/HttpExchange.h"

#include "tests/support/compression.h"
#include "tests/support/route_server.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// `bytes` zeros as a deflate stream, made a megabyte at a time: a small body
// that inflates to a very large one.
std::string deflatedZeros(size_t bytes) {
    // Best compression, so 64 MB of zeros shrink to a small body.
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    // One megabyte of zeros is fed again and again instead of building the whole input; 64u << 20
    // bytes takes 64 feeds.
    const std::string block(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    // Loops until every block has been handed over and consumed.
    for (size_t left = bytes; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            size_t take = std::min(left, block.size());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
            stream.avail_in = static_cast<uInt>(take);
            left -= take;
        }
        // A full output buffer means deflate may have more to write, so the buffer is drained
        // again.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            // Z_FINISH is passed once the last block has been given, so the stream gets its end
            // marker.
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

class HttpExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        httplib::Server& routes = server.routes();
        // Keeps the request headers and raw target so tests can see exactly what went on the wire.
        routes.Get("/plain", [this](const httplib::Request& req, httplib::Response& res) {
            seen = req.headers;
            target = req.target;
            res.set_content("hello", "text/plain");
        });
        routes.Get("/deflate", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "deflate");
            res.set_content(ZlibDeflate("inflated body"), "text/plain");
        });
        routes.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
            // Built once on first use and reused by later requests.
            static const std::string bomb = deflatedZeros(64u << 20);
            res.set_header("Content-Encoding", "deflate");
            res.set_content(bomb, "text/plain");
        });
        // Answers with as many 'b' bytes as the number in the path.
        routes.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "text/plain");
        });
        routes.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>not here</html>", "text/html");
        });
        // Sleeps 2.5 s, past the 1 s time-out used below and past the 2 s bound of the abort test.
        routes.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        routes.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            body = req.body;
            seen = req.headers;
            res.set_content("ok", "text/plain");
        });
        ASSERT_TRUE(server.start());
    }
    // The handlers write the members below, which go before the server does.
    void TearDown() override { server.stop(); }
    // Full URL of a path on the local server.
    std::string url(const std::string& path) { return server.base() + path; }

    RouteServer server;
    httplib::Headers seen;
    std::string body;
    std::string target;
};

TEST_F(HttpExchangeTest, SendsOnlyTheGivenHeadersAndDecodesDeflate) {
    platform::CurlHttpExchange http;
    platform::HttpRequest request;
    request.url = url("/plain");
    request.headers = {{"Accept", "*/*"}, {"Accept-Encoding", "deflate"}, {"Version", "HTTP/1.1"}};
    platform::HttpResponse response = http.perform(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
    // No User-Agent is added; only the given headers go out.
    EXPECT_EQ(seen.count("User-Agent"), 0u);
    EXPECT_EQ(seen.find("Accept-Encoding")->second, "deflate");
    EXPECT_EQ(seen.find("Version")->second, "HTTP/1.1");

    request.url = url("/deflate");
    EXPECT_EQ(http.perform(request).body, "inflated body");

    // Blanks and UTF-8 from server data are escaped; existing escapes stay.
    request.url = url("/plain?q=a b&t=中&e=%20");
    EXPECT_EQ(http.perform(request).status, 200);
    // A space becomes %20 and 中 becomes its UTF-8 bytes E4 B8 AD. The existing %20 is not escaped
    // again into %2520.
    EXPECT_EQ(target, "/plain?q=a%20b&t=%E4%B8%AD&e=%20");
}

TEST_F(HttpExchangeTest, ErrorStatusIsAnAnswerAndTransportFailureIsAnError) {
    platform::CurlHttpExchange http;
    platform::HttpRequest request;
    request.url = url("/missing");
    platform::HttpResponse response = http.perform(request);
    // A 404 is a normal answer with its status and body, not a transport failure.
    EXPECT_FALSE(response.transportFailed());
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "<html>not here</html>");

    request.url = url("/slow");
    // The 1 s time-out ends the wait for the 2.5 s answer. That is a transport failure, and no
    // body is kept.
    request.timeoutSeconds = 1;
    response = http.perform(request);
    EXPECT_TRUE(response.transportFailed());
    EXPECT_TRUE(response.body.empty());
}

// Answers are bounded after decoding: past the bound the exchange fails
// with a transport error and keeps nothing, a body at the bound arrives whole.
TEST_F(HttpExchangeTest, AnswersPastTheirBoundFail) {
    platform::CurlHttpExchange exchange;
    struct Case {
        std::string path;
        size_t bound;
        bool arrives;
    };
    // 1000 bytes at a bound of 1000 arrive, while 1001 fail. 3000000 bytes are expected to fit the
    // document bound, and one byte over that bound is not.
    const Case cases[] = {
        {"/bytes/1000", 1000, true},
        {"/bytes/1001", 1000, false},
        {"/bytes/3000000", platform::kDocumentBodyLimit, true},
        {"/bytes/" + std::to_string(platform::kDocumentBodyLimit + 1), platform::kDocumentBodyLimit, false},
        {"/bomb", platform::kDocumentBodyLimit, false},  // 64 KB on the wire, 64 MB inflated
        {"/bomb", platform::kPictureBodyLimit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " bound " + std::to_string(c.bound));
        platform::HttpRequest request;
        request.url = url(c.path);
        // Asks for deflate so the exchange inflates the bomb and the bound applies to the inflated
        // size.
        request.headers = {{"Accept-Encoding", "deflate"}};
        request.maxBodyBytes = c.bound;
        platform::HttpResponse response = exchange.perform(request);
        EXPECT_EQ(response.transportFailed(), !c.arrives) << response.error;
        if (c.arrives) {
            // substr(7) drops "/bytes/" to get the expected length.
            EXPECT_EQ(response.body.size(), std::stoul(c.path.substr(7)));
        } else {
            EXPECT_TRUE(response.body.empty());
            // The error text names the cause with "larger than".
            EXPECT_NE(response.error.find("larger than"), std::string::npos) << response.error;
        }
    }
}

TEST_F(HttpExchangeTest, PostsTheBodyAsGiven) {
    platform::CurlHttpExchange http;
    platform::HttpRequest request;
    request.url = url("/form");
    request.method = platform::HttpRequest::Method::Post;
    // The body holds UTF-8 and '?', which must arrive unchanged.
    request.body = "a=1&b=中文?";
    request.headers = {{"Content-Length", std::to_string(request.body.size())}};
    platform::HttpResponse response = http.perform(request);
    EXPECT_EQ(response.body, "ok");
    EXPECT_EQ(body, "a=1&b=中文?");
    // The given Content-Length is sent once, not doubled by the exchange.
    EXPECT_EQ(seen.count("Content-Length"), 1u);
}

}  // namespace

namespace {

TEST_F(HttpExchangeTest, AbortRunningEndsAnExchangeAtOnce) {
    platform::CurlHttpExchange http;
    platform::HttpRequest request;
    request.url = url("/slow");
    // The 30 s time-out is far past the 2 s bound below, so only the abort can end the exchange in
    // time.
    request.timeoutSeconds = 30;
    platform::HttpResponse response;
    auto start = std::chrono::steady_clock::now();
    // perform blocks, so it runs on its own thread while this one aborts it.
    std::thread client([&] { response = http.perform(request); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Aborts the exchanges running at the time of the call; 300 ms in, the request is waiting on
    // /slow.
    platform::HttpExchange::abortRunning();
    client.join();
    EXPECT_TRUE(response.transportFailed());
    // Well before the server's 2.5 s answer, so the abort and not the answer ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    // Later exchanges are not affected.
    request.url = url("/plain");
    EXPECT_EQ(http.perform(request).body, "hello");
}

}  // namespace
