// A stand-in for the microblog API on 127.0.0.1 that records what it receives.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ReceivedRequest {
    std::string path;
    std::string contentType;
    std::string body;
    std::multimap<std::string, std::string> params;  // form fields (url-encoded forms only)
    httplib::MultipartFormDataMap files;              // parts of a multipart body
};

class MicroblogServer {
public:
    MicroblogServer()
    {
        _server.Post("/oauth2/access_token", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard<std::mutex> hold(_lock);
            res.set_content(tokenAnswer, "application/json");
        });
        auto post = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard<std::mutex> hold(_lock);
            res.set_content(statusAnswer, "application/json");
        };
        _server.Post("/2/statuses/update.json", post);
        _server.Post("/2/statuses/upload.json", post);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // stop() does nothing to a server not yet listening, and the join in
        // the destructor would then wait for ever: a test that sends nothing
        // ends before the thread gets that far.
        while (_port > 0 && !_server.is_running())  // a failed bind never listens
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~MicroblogServer()
    {
        _server.stop();
        _thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::vector<ReceivedRequest> received()
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _received;
    }
    void setAnswers(std::string token, std::string status)
    {
        std::lock_guard<std::mutex> hold(_lock);
        tokenAnswer = std::move(token);
        statusAnswer = std::move(status);
    }

private:
    void record(const httplib::Request& req)
    {
        std::lock_guard<std::mutex> hold(_lock);
        ReceivedRequest r{req.path, req.get_header_value("Content-Type"), req.body, {}, req.files};
        if (r.contentType.find("urlencoded") != std::string::npos)
            httplib::detail::parse_query_text(req.body, r.params);
        _received.push_back(std::move(r));
    }

    std::mutex _lock;
    std::string tokenAnswer = R"({"access_token":"tok-1","uid":"12345","expires_in":86400})";
    std::string statusAnswer = R"({"id":77})";
    std::vector<ReceivedRequest> _received;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};
