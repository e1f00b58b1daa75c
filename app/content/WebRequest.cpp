#include "app/content/WebRequest.h"

#include "app/content/Utility.h"
#include "platform/HttpExchange.h"
#include "platform/Log.h"

namespace {

constexpr int kDefaultTimeoutSeconds = 30;

// Splits "http://host:port/path?query" into the part before the path and the
// path with its query.
std::pair<std::string, std::string> splitOrigin(const std::string& url) {
    size_t scheme = url.find("://");
    size_t pathStart = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (pathStart == std::string::npos)
        return {url, "/"};
    return {url.substr(0, pathStart), url.substr(pathStart)};
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

WebRequest::WebRequest(Text requestUrl, WebRequestClient* client, int requestId, int timeout, FormData postData)
    : _requestUrl(std::move(requestUrl)),
      _requestDelegate(client),
      _context(requestId),
      _timeout(timeout),
      _postData(std::move(postData)) {}

const std::vector<std::pair<std::string, std::string>>& WebRequest::fixedHeaders() {
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"If-Modified-Since", "Wed, 15 Nov 1995 04:58:08 GMT"},
        {"Version", "HTTP/1.1"},
        {"Accept", "*/*"},
        {"Accept-Encoding", "deflate"},
        {"Accept-Charset", "GB2312,utf-8"},
        {"Connection", "keep-alive"},
    };
    return headers;
}

// The push service lives under "/api", but so do paths of other services
// (video details, the music ranking) once several services share one host:
// only the push service's own paths, or a form meant for it, become form posts.
static bool isPushServicePath(const std::string& path, const FormData& postData) {
    if (!startsWith(path, "/api"))
        return false;
    return startsWith(path, "/api/push/") || startsWith(path, "/api/remind/") || !postData.empty();
}

WebRequest::Plan WebRequest::plan(const std::string& url, const FormData& postData) {
    auto [origin, path] = splitOrigin(url);
    Plan plan;
    plan.url = url;
    size_t question = url.find('?');
    std::string afterQuestion = question == std::string::npos ? "" : url.substr(question + 1);
    if (startsWith(path, "/cmnt/submit_client")) {
        plan.post = true;
        plan.url = url.substr(0, question);
        plan.body = Utility::validUtf8(afterQuestion);
    } else if (startsWith(path, "/admin/page/feedback-iphone.")) {
        plan.post = true;
        plan.url = origin + "/admin/page/feedback-iphone.php";
        plan.body = Utility::validUtf8(afterQuestion);
    } else if (isPushServicePath(path, postData)) {
        plan.post = true;
        plan.url = origin + (startsWith(path, "/api/push/reg_apns") ? "/api/push/reg_apns" : "/api/remind/add");
        std::string body;
        for (const auto& [key, value] : postData) {
            if (!body.empty())
                body += '&';
            body += key + "=" + value;
        }
        plan.body = Utility::validUtf8(body);
    }
    return plan;
}

platform::HttpResponse WebRequest::perform(const std::string& url, const FormData& postData, int timeout,
                                           size_t maxBodyBytes) {
    Plan route = plan(url, postData);
    platform::HttpRequest request;
    request.url = route.url;
    request.headers = fixedHeaders();
    request.timeoutSeconds = timeout > 0 ? timeout : kDefaultTimeoutSeconds;
    request.maxBodyBytes = maxBodyBytes;
    if (route.post) {
        request.method = platform::HttpRequest::Method::Post;
        request.body = route.body;
        request.headers.emplace_back("Content-Length", std::to_string(route.body.size()));
        platform::logLine("postString = " + route.body);
    }
    platform::HttpResponse response = platform::HttpExchange::shared()->perform(request);
    platform::logf("%d", response.status);
    return response;
}

void WebRequest::main() {
    if (isEmptyText(_requestUrl))
        return;
    platform::HttpResponse response = perform(*_requestUrl, _postData, _timeout, _maxBodyBytes);
    if (!_requestDelegate)
        return;
    if (response.transportFailed())
        _requestDelegate->requestError(response.error, _context);
    else
        _requestDelegate->requestComplete(response.body, _context);
}
