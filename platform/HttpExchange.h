// The HTTP exchange of the application layer: one synchronous request on the
// calling (worker) thread, with a time-out and a fixed header set that
// replaces every header the library would add by itself.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct HttpRequest {
    enum class Method { Get, Post };

    std::string url;
    Method method = Method::Get;
    std::string body;                                          // POST only
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
    int timeoutSeconds = 30;                                   // whole exchange; <= 0 means 30
};

struct HttpResponse {
    int status = 0;     // HTTP status; 0 when no answer arrived
    std::string body;   // decoded body (deflate/gzip content coding removed)
    std::string error;  // transport error text; empty when an answer arrived

    bool transportFailed() const { return !error.empty(); }
};

class HttpExchange {
public:
    virtual ~HttpExchange() = default;

    // Runs one exchange and blocks until the answer, a transport error or the
    // time-out. Thread-safe: any number of threads may call at once. Never
    // throws; an HTTP error status is an answer like any other.
    virtual HttpResponse perform(const HttpRequest& request) = 0;

    // The exchange every client of the process uses (libcurl unless a test
    // replaced it).
    static std::shared_ptr<HttpExchange> shared();
    static void setShared(std::shared_ptr<HttpExchange> exchange);

    // Ends every exchange running now with a transport error within about a
    // second (curl's progress interval); later exchanges are not affected. For
    // clients that stop their threads at shutdown. Any thread.
    static void abortRunning();
};

// The libcurl implementation.
class CurlHttpExchange : public HttpExchange {
public:
    CurlHttpExchange();
    HttpResponse perform(const HttpRequest& request) override;
};

}  // namespace platform
