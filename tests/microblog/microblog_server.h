// A stand-in for the microblog API on 127.0.0.1 that records what it receives.
#pragma once

#include "tests/support/route_server.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// One recorded request, with its body kept raw as well as parsed.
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
        httplib::Server& routes = _server.routes();
        // Each handler records the request, then answers with the current canned answer. The two
        // steps lock separately because std::mutex is not recursive.
        routes.Post("/oauth2/access_token", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard<std::mutex> hold(_lock);
            res.set_content(tokenAnswer, "application/json");
        });
        auto post = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard<std::mutex> hold(_lock);
            res.set_content(statusAnswer, "application/json");
        };
        routes.Post("/2/statuses/update.json", post);
        routes.Post("/2/statuses/upload.json", post);
        _server.start();  // fails the test itself when it cannot listen
    }
    // The handlers use the members below: stop them before those go.
    ~MicroblogServer() { _server.stop(); }

    std::string base() const { return _server.base(); }
    // Returns a copy under the lock, since server threads may append while a test reads.
    std::vector<ReceivedRequest> received()
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _received;
    }
    // Both answers change together; only requests that arrive afterwards see them.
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
        // Forms are parsed into params only when urlencoded; multipart fields stay in files.
        if (r.contentType.find("urlencoded") != std::string::npos)
            httplib::detail::parse_query_text(req.body, r.params);
        _received.push_back(std::move(r));
    }

    std::mutex _lock;
    // The default token answer gives token tok-1, uid 12345 and a one-day lifetime, all of which
    // the engine tests assert.
    std::string tokenAnswer = R"({"access_token":"tok-1","uid":"12345","expires_in":86400})";
    std::string statusAnswer = R"({"id":77})";
    std::vector<ReceivedRequest> _received;
    // Declared last, so it is destroyed first, after the destructor has already stopped it.
    RouteServer _server;
};
