/*
 * Loads pictures: downloadImage picks an instance by key, records the delegate and context under a
 * request id in that instance's _pending and queues one exchange. When it ends, the entry is taken
 * out of _pending and its delegate gets the body as Bytes or the error text. cancelAll clears only
 * the key-less instance, so requests made under other keys survive it.
 */
#include "app/content/WebImageApi.h"

#include "platform/HttpExchange.h"

#include <map>
#include <memory>
#include <mutex>

WebImageApi& WebImageApi::getInstance() { return getInstance(""); }

// The mutex guards the map on concurrent first use; operator[] inserts an empty slot for a new
// key, filled once, and no slot is ever erased, so returned references stay valid.
WebImageApi& WebImageApi::getInstance(const std::string& key) {
    // Instances live for the whole run; the map owns them.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<WebImageApi>> instances;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = instances[key];
    if (!slot)
        slot.reset(new WebImageApi());
    return *slot;
}

WebImageApi::WebImageApi() = default;

WebImageApi::~WebImageApi() {
    // At shutdown nobody waits for answers: end the running exchanges so the
    // queue threads can be joined at once.
    _webRequestQueue.cancelAll();
    platform::HttpExchange::abortRunning();
}

void WebImageApi::downloadImage(const Text& url, AsyncRequestDelegatePtr delegate, int context) {
    downloadImage(url, "", std::move(delegate), context);
}

void WebImageApi::downloadImage(const Text& url, const std::string& key, AsyncRequestDelegatePtr delegate,
                                int context) {
    WebImageApi& api = getInstance(key);
    int id = api.makeRequestContext(url, std::move(delegate), context);
    api.queue(url, key, id);
}

void WebImageApi::cancelAll() { getInstance().cancelAllDownloading(); }

int WebImageApi::makeRequestContext(const Text& url, AsyncRequestDelegatePtr delegate, int context) {
    RequestContext entry;
    entry.context = context;
    entry.delegate = std::move(delegate);
    entry.requestUrl = url;
    return _pending.add(std::move(entry));
}

void WebImageApi::queue(const Text& url, const std::string&, int requestId) {
    auto request = std::make_shared<WebRequest>(url, this, requestId);
    // Every picture request gets platform::kPictureBodyLimit as its body limit.
    request->setMaxBodyBytes(platform::kPictureBodyLimit);
    _webRequestQueue.add([request] { request->main(); });
}

void WebImageApi::cancelAllDownloading() {
    auto lock = _pending.lock();
    _webRequestQueue.cancelAll();
    _pending.clear();
}

size_t WebImageApi::pendingCount() { return _pending.size(); }

void WebImageApi::requestComplete(const std::string& data, int requestId) {
    RequestContext entry;
    // Only an id still pending is delivered, so an answer arriving after cancelAll finds nothing;
    // this class takes no lock of _pending around the call-back.
    if (_pending.take(requestId, entry) && entry.delegate)
        entry.delegate->requestComplete(Bytes{data}, entry.context);
}

void WebImageApi::requestError(const std::string& description, int requestId) {
    RequestContext entry;
    if (_pending.take(requestId, entry) && entry.delegate)
        entry.delegate->requestError(description, entry.context);
}
