// The picture loader: like WebApi (request contexts, a queue of four
// exchanges) but without parsing: the caller gets the raw bytes of the answer
// whatever its status, and decodes them itself. An answer takes its request
// out of the pending ones under the lock and calls the delegate outside it,
// so cancelAll never waits for a decode: a request cancelled before its
// answer arrived is never answered, while a call-back already begun runs to
// its end. Nothing is cached. One instance per key, each
// with its own queue and lock; every screen uses the key-less instance.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "app/content/RequestContext.h"
#include "app/content/WebRequest.h"

#include "platform/OperationQueue.h"

#include <map>
#include <mutex>
#include <string>

class WebImageApi : public WebRequestClient {
public:
    static constexpr int kQueueWidth = 4;

    static WebImageApi& getInstance();
    static WebImageApi& getInstance(const std::string& key);

    // The caller's requestComplete receives Bytes; requestError the transport
    // error's text.
    static void downloadImage(const Text& url, AsyncRequestDelegatePtr delegate, int context);
    static void downloadImage(const Text& url, const std::string& key, AsyncRequestDelegatePtr delegate, int context);
    // Cancels everything pending on the key-less instance.
    static void cancelAll();

    int makeRequestContext(const Text& url, AsyncRequestDelegatePtr delegate, int context);
    void queue(const Text& url, const std::string& key, int requestId);
    void cancelAllDownloading();
    size_t pendingCount();

    void requestComplete(const std::string& data, int requestId) override;
    void requestError(const std::string& description, int requestId) override;

    ~WebImageApi() override;

private:
    WebImageApi();
    std::unique_lock<std::recursive_mutex> lockData();
    // Removes a pending request and hands back its context; false when it
    // is no longer pending (cancelled).
    bool takeEntry(int requestId, RequestContext& entry);

    std::recursive_mutex _dataLock;
    std::map<std::string, RequestContext> _contextMapping;  // guarded by _dataLock
    platform::OperationQueue _webRequestQueue{kQueueWidth};  // last: stopped first
};
