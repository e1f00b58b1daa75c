#include "app/content/WebImageApi.h"

#include "platform/HttpExchange.h"

#include <chrono>
#include <memory>
#include <random>
#include <thread>

WebImageApi& WebImageApi::getInstance() { return getInstance(""); }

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

std::unique_lock<std::recursive_mutex> WebImageApi::lockData() { return std::unique_lock<std::recursive_mutex>(_dataLock); }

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
    static std::mutex randomLock;
    static std::mt19937 random{std::random_device{}()};
    auto lock = lockData();
    int id = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(randomLock);
            id = static_cast<int>(static_cast<uint32_t>(random()));
        }
        if (_contextMapping.find(std::to_string(id)) == _contextMapping.end())
            break;
    }
    RequestContext entry;
    entry.context = context;
    entry.delegate = std::move(delegate);
    entry.requestUrl = url;
    _contextMapping[std::to_string(id)] = std::move(entry);
    return id;
}

void WebImageApi::queue(const Text& url, const std::string&, int requestId) {
    auto request = std::make_shared<WebRequest>(url, this, requestId);
    request->setMaxBodyBytes(platform::kPictureBodyLimit);
    _webRequestQueue.add([request] { request->main(); });
}

void WebImageApi::cancelAllDownloading() {
    auto lock = lockData();
    _webRequestQueue.cancelAll();
    _contextMapping.clear();
}

size_t WebImageApi::pendingCount() {
    auto lock = lockData();
    return _contextMapping.size();
}

bool WebImageApi::takeEntry(int requestId, RequestContext& entry) {
    auto lock = lockData();
    auto it = _contextMapping.find(std::to_string(requestId));
    if (it == _contextMapping.end())
        return false;
    entry = std::move(it->second);
    _contextMapping.erase(it);
    return true;
}

void WebImageApi::requestComplete(const std::string& data, int requestId) {
    RequestContext entry;
    if (takeEntry(requestId, entry) && entry.delegate)
        entry.delegate->requestComplete(Bytes{data}, entry.context);
}

void WebImageApi::requestError(const std::string& description, int requestId) {
    RequestContext entry;
    if (takeEntry(requestId, entry) && entry.delegate)
        entry.delegate->requestError(description, entry.context);
}
