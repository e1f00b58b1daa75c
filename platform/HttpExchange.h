// The HTTP exchange of the application layer: one synchronous request on the
// calling (worker) thread, with a time-out and a fixed header set that
// replaces every header the library would add by itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Bounds on a decoded answer. Documents (lists, details, part lists) are a
// few hundred KB at most; pictures are larger. An answer past its bound is
// dropped as it arrives, so a small compressed body cannot inflate into
// hundreds of MB in memory.
constexpr size_t kDocumentBodyLimit = 4u << 20;
constexpr size_t kPictureBodyLimit = 16u << 20;

struct HttpRequest {
    enum class Method { Get, Post };

    std::string url;
    Method method = Method::Get;
    std::string body;                                          // POST only
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
    int timeoutSeconds = 30;                                   // whole exchange; <= 0 means 30
    size_t maxBodyBytes = kDocumentBodyLimit;                  // decoded bytes kept at most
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
    // time-out. An answer whose decoded body passes request.maxBodyBytes ends
    // the exchange with a transport error and no body. Thread-safe: any number of threads may call at once. Never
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
