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
#include "app/content/PendingRequests.h"
#include "app/content/WebRequest.h"

#include "platform/OperationQueue.h"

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
    PendingRequests _pending;
    // Last: stopped first. Background: its parses and decodes yield to the window.
    platform::OperationQueue _webRequestQueue{kQueueWidth, platform::OperationQueue::Priority::Background};
};
