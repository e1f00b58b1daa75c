/*
 * Performs HTTP requests through libcurl behind a replaceable process-wide exchange. shared()
 * lazily builds a curl-backed instance unless setShared installed another; perform runs one
 * blocking request on its own easy handle, with a size cap on the body and a global epoch that
 * abortRunning bumps to end every request already in flight.
 */
#include "platform/HttpExchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace platform {
namespace {

std::mutex g_sharedLock;
// May be replaced through setShared while other threads still hold the old instance through their
// own shared_ptr copies.
std::shared_ptr<HttpExchange> g_shared;  // guarded by g_sharedLock

// Bumped by abortRunning(); an exchange that started under an older epoch ends.
std::atomic<uint64_t> g_abortEpoch{0};

int checkAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    uint64_t startedIn = *static_cast<const uint64_t*>(user);
    // Curl calls this during the transfer; a nonzero return aborts it, so a request started before
    // any later abortRunning call ends at its next progress callback.
    return g_abortEpoch.load(std::memory_order_relaxed) != startedIn ? 1 : 0;
}

struct BodySink {
    std::string* body;
    size_t limit;
    bool overflowed = false;
};

// Returning less than was given makes curl end the exchange (a write error).
size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t bytes = size * count;
    // Body size never exceeds the limit, so the subtraction stays unsigned-safe: with a limit of
    // 10, 8 bytes held and 3 arriving, 3 exceeds 2 and the body overflows.
    if (bytes > sink->limit - sink->body->size()) {
        sink->overflowed = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
}

// Addresses built from server data may hold blanks, quotes or UTF-8 text;
// curl needs them percent-encoded. Existing escapes and the URL's own
// delimiters stay as they are.
std::string escapeUrl(const std::string& url) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        // Control bytes, space, non-ASCII bytes and characters unsafe in URLs are encoded; a space
        // becomes %20. A percent sign is left untouched, so existing escapes survive.
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::shared_ptr<HttpExchange> HttpExchange::shared() {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    // Created under the lock on first use, so concurrent callers receive the same instance.
    if (!g_shared)
        g_shared = std::make_shared<CurlHttpExchange>();
    return g_shared;
}

void HttpExchange::setShared(std::shared_ptr<HttpExchange> exchange) {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    g_shared = std::move(exchange);
}

void HttpExchange::abortRunning() { g_abortEpoch.fetch_add(1); }

CurlHttpExchange::CurlHttpExchange() {
    static std::once_flag once;
    // curl_global_init runs once per process, however many exchanges are built.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpExchange::perform(const HttpRequest& request) {
    HttpResponse response;
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "cannot create an HTTP exchange";
        return response;
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    std::string acceptEncoding;
    for (const auto& [name, value] : request.headers) {
        // Content coding is negotiated by curl so that it also decodes the body.
        if (lower(name) == "accept-encoding") {
            acceptEncoding = value;
            continue;
        }
        // curl always sends the body's true length; a second copy would be invalid.
        if (lower(name) == "content-length")
            continue;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // Drop what curl would add on its own; a form body keeps its content type.
    headers = curl_slist_append(headers, "Expect:");
    if (request.method == HttpRequest::Method::Get)
        headers = curl_slist_append(headers, "Content-Type:");

    // A zero or negative timeout falls back to 30 seconds for the whole transfer.
    int timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 30;
    const std::string url = escapeUrl(request.url);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // NOSIGNAL keeps curl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A null user agent means curl sends no User-Agent header unless the request headers give one.
    curl_easy_setopt(curl, CURLOPT_USERAGENT, nullptr);
    // Only http and https are accepted, for the first address and for every redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!acceptEncoding.empty())
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, acceptEncoding.c_str());
    if (request.method == HttpRequest::Method::Post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // POSTFIELDS points at the request's buffer rather than copying it; the request outlives
        // the blocking perform call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    // The epoch is read before the transfer starts; checkAbort gets a pointer to this local, which
    // stays valid until perform returns.
    uint64_t epoch = g_abortEpoch.load();
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &epoch);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    BodySink sink{&response.body, request.maxBodyBytes};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Status is 0 when no response arrived.
    response.status = static_cast<int>(status);
    if (sink.overflowed) {
        response.error = "answer larger than " + std::to_string(request.maxBodyBytes) + " bytes";
        response.body.clear();
        // The partial body is discarded and its memory released, since an oversized answer may be
        // large.
        response.body.shrink_to_fit();
    } else if (code != CURLE_OK) {
        // curl's detailed error buffer is preferred, with the generic message for the code as a
        // fallback.
        response.error = errorText[0] ? errorText : curl_easy_strerror(code);
        response.body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

}  // namespace platform
