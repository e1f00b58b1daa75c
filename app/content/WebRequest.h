// One HTTP exchange of the web clients, run on a queue thread: GET, or POST
// of the query text to the comment and feedback paths, or POST of a form to
// the push paths; fixed headers; the raw answer goes back to the client.
#pragma once

#include "app/content/Values.h"
#include "platform/HttpExchange.h"

#include <string>
#include <utility>
#include <vector>

// The client side of an exchange (WebApi, WebImageApi). Called on the
// exchange's thread.
class WebRequestClient {
public:
    virtual ~WebRequestClient() = default;
    virtual void requestComplete(const std::string& data, int requestId) = 0;
    virtual void requestError(const std::string& description, int requestId) = 0;
};

using FormData = std::vector<std::pair<std::string, std::string>>;

class WebRequest {
public:
    WebRequest(Text requestUrl, WebRequestClient* client, int requestId, int timeout = 0, FormData postData = {});

    // Runs the exchange synchronously and reports to the client. Without an
    // address nothing happens and nothing is reported.
    void main();

    // The request the exchange sends (exposed for tests and logs).
    struct Plan {
        std::string url;
        bool post = false;
        std::string body;
    };
    static Plan plan(const std::string& url, const FormData& postData);

    static const std::vector<std::pair<std::string, std::string>>& fixedHeaders();

    // Sends what plan() makes of url and postData with the fixed headers and
    // waits for the answer. timeout in seconds; <= 0 means 30.
    static platform::HttpResponse perform(const std::string& url, const FormData& postData, int timeout = 0,
                                          size_t maxBodyBytes = platform::kDocumentBodyLimit);

    // The largest decoded answer kept; a larger one is reported as an error.
    // Documents by default; the image loader allows pictures more.
    void setMaxBodyBytes(size_t bytes) { _maxBodyBytes = bytes; }

private:
    Text _requestUrl;
    WebRequestClient* _requestDelegate;  // not owned; lives for the run
    int _context;                        // request id
    int _timeout;                        // seconds; <= 0 means 30
    FormData _postData;
    size_t _maxBodyBytes = platform::kDocumentBodyLimit;
};
