// The libcurl exchange against a real HTTP server on 127.0.0.1.
#include "platform/HttpExchange.h"

#include <httplib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

std::string deflate(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

class HttpExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Get("/plain", [this](const httplib::Request& req, httplib::Response& res) {
            seen = req.headers;
            target = req.target;
            res.set_content("hello", "text/plain");
        });
        server.Get("/deflate", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "deflate");
            res.set_content(deflate("inflated body"), "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>not here</html>", "text/html");
        });
        server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        server.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            body = req.body;
            seen = req.headers;
            res.set_content("ok", "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

    httplib::Server server;
    std::thread thread;
    int port = 0;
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
    EXPECT_EQ(seen.count("User-Agent"), 0u);
    EXPECT_EQ(seen.find("Accept-Encoding")->second, "deflate");
    EXPECT_EQ(seen.find("Version")->second, "HTTP/1.1");

    request.url = url("/deflate");
    EXPECT_EQ(http.perform(request).body, "inflated body");

    // Blanks and UTF-8 from server data are escaped; existing escapes stay.
    request.url = url("/plain?q=a b&t=中&e=%20");
    EXPECT_EQ(http.perform(request).status, 200);
    EXPECT_EQ(target, "/plain?q=a%20b&t=%E4%B8%AD&e=%20");
}

TEST_F(HttpExchangeTest, ErrorStatusIsAnAnswerAndTransportFailureIsAnError) {
    platform::CurlHttpExchange http;
    platform::HttpRequest request;
    request.url = url("/missing");
    platform::HttpResponse response = http.perform(request);
    EXPECT_FALSE(response.transportFailed());
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "<html>not here</html>");

    request.url = url("/slow");
    request.timeoutSeconds = 1;
    response = http.perform(request);
    EXPECT_TRUE(response.transportFailed());
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpExchangeTest, PostsTheBodyAsGiven) {
    platform::CurlHttpExchange http;
    platform::HttpRequest request;
    request.url = url("/form");
    request.method = platform::HttpRequest::Method::Post;
    request.body = "a=1&b=中文?";
    request.headers = {{"Content-Length", std::to_string(request.body.size())}};
    platform::HttpResponse response = http.perform(request);
    EXPECT_EQ(response.body, "ok");
    EXPECT_EQ(body, "a=1&b=中文?");
    EXPECT_EQ(seen.count("Content-Length"), 1u);
}

}  // namespace

namespace {

TEST_F(HttpExchangeTest, AbortRunningEndsAnExchangeAtOnce) {
    platform::CurlHttpExchange http;
    platform::HttpRequest request;
    request.url = url("/slow");
    request.timeoutSeconds = 30;
    platform::HttpResponse response;
    auto start = std::chrono::steady_clock::now();
    std::thread client([&] { response = http.perform(request); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::HttpExchange::abortRunning();
    client.join();
    EXPECT_TRUE(response.transportFailed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    // Later exchanges are not affected.
    request.url = url("/plain");
    EXPECT_EQ(http.perform(request).body, "hello");
}

}  // namespace
