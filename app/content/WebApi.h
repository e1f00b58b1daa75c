// The client of all content services: builds the address from the endpoint
// catalogue, runs the exchange on its queue of four threads, parses the
// answer by the request's data type and hands the result to the caller with
// the caller's own context number.
//
// Design: one shared instance lives for the whole run. Pending requests are
// kept in _pending (PendingRequests); calling the delegate and cancelling
// both take its lock, so once cancelAll() returns no call-back of
// a cancelled request is running or will start. The lock is recursive: a
// call-back may issue new requests or call cancelAll() itself. The answer is
// parsed before the lock is taken, so the lock is held only over the map and
// the call-back, and the main thread (which cancels and issues) waits for it
// no longer than a call-back takes. Call-backs therefore hand their work to
// the main thread without waiting for it: one that waited would hold the lock
// while the main thread waits for the lock.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "app/content/ChannelFilter.h"
#include "app/content/PendingRequests.h"
#include "app/content/WebRequest.h"

#include "platform/OperationQueue.h"

#include <memory>
#include <string>

class WebApi : public WebRequestClient {
public:
    // Width of the request queue.
    static constexpr int kQueueWidth = 4;
    static constexpr int kAdvertisementTimeoutSeconds = 5;

    static WebApi& getInstance();

    // Class operations; each issues one request (see the catalogue) and
    // returns at once. The call-back arrives on a request thread.
    static void getChannelVideoList(int channelType, int sortType, const ChannelFilterPtr& filter, int page,
                                    AsyncRequestDelegatePtr delegate, int context);
    static void getTopicVideoList(int topicType, AsyncRequestDelegatePtr delegate, int context);
    static void getTopVideoList(int rankingCode, int topType, int count, AsyncRequestDelegatePtr delegate, int context);
    static void getRecommendVideoImageHD(AsyncRequestDelegatePtr delegate, int context);
    static void getRecommendVideoList(AsyncRequestDelegatePtr delegate, int context);
    static void getVideoInfo(int dataType, const Text& url, AsyncRequestDelegatePtr delegate, int context);
    static void getReleativeVideoList(const Text& url, int channelType, AsyncRequestDelegatePtr delegate, int context);
    static void getPlayList(int videoId, AsyncRequestDelegatePtr delegate, int context);
    static void getLiveVideoM3u8(int rid, AsyncRequestDelegatePtr delegate, int context);
    static void getLiveVideoList(int64_t date, AsyncRequestDelegatePtr delegate, int context);
    static void getLiveVideoSportList(int64_t date, AsyncRequestDelegatePtr delegate, int context);
    static void searchVideos(const std::string& query, int pageIndex, int filterType, int sortType,
                             AsyncRequestDelegatePtr delegate, int context);
    static void getSearchPelGoHotVideoList(AsyncRequestDelegatePtr delegate, int context);
    static void getCommentInfo(int dataType, const std::string& channel, const std::string& newsId, int page,
                               AsyncRequestDelegatePtr delegate, int context);
    static void sendComment(int dataType, const std::string& channel, const std::string& newsId,
                            const std::string& content, const std::string& accessToken,
                            AsyncRequestDelegatePtr delegate, int context);
    static void replyComment(int dataType, const std::string& channel, const std::string& newsId,
                             const std::string& parent, const std::string& content, const std::string& accessToken,
                             AsyncRequestDelegatePtr delegate, int context);
    static void sendFeedback(int dataType, const std::string& url, AsyncRequestDelegatePtr delegate, int context);
    static void getAdEntry(const std::string& url, AsyncRequestDelegatePtr delegate, int context);
    static void getCommonData(const Text& url, int dataType, AsyncRequestDelegatePtr delegate, int context);
    // Form post to the push service. Without network (Utility::checkNetwork)
    // the caller's requestError arrives at once on this thread with a null
    // description and nothing is queued.
    static void postData(const std::string& url, const FormData& data, AsyncRequestDelegatePtr delegate, int context);
    // What the user submits (push registration, comment, reply, feedback,
    // reminder): runs on a queue of its own that cancelAll neither empties nor
    // silences, and always answers exactly once, on a request thread, except
    // for the two answers that come at once on this thread: requestError with
    // a null description without network, and with "bad address" when url is
    // null or empty. An HTTP status outside 2xx, a transport failure or an
    // answer the data type cannot read is an error. data empty: GET, or the
    // query-text POST the address's path calls for; otherwise a form POST.
    static void submit(const Text& url, const FormData& data, int dataType, AsyncRequestDelegatePtr delegate,
                       int context);
    // Drops every pending request: queued exchanges never run, running ones
    // finish and their answers are dropped. No call-back follows its return.
    // Submissions are not touched.
    static void cancelAll();
    // How many times cancelAll has run: a screen that kept the count from
    // when it asked tells a withdrawn request from one still on its way.
    static uint64_t cancelCount();

    // Instance operations.
    int makeRequestContext(const Text& url, int dataType, AsyncRequestDelegatePtr delegate, int context);
    int makeRequestContext(const Text& url, int dataType, int channelType, AsyncRequestDelegatePtr delegate,
                           int context);
    void queue(const Text& url, int requestId);
    void queue(const Text& url, int requestId, int timeout);
    void queue(const Text& url, const FormData& data, int requestId);
    void cancelAllDownloading();
    size_t pendingCount();

    // WebRequestClient: the raw answer of an exchange.
    void requestComplete(const std::string& data, int requestId) override;
    void requestError(const std::string& description, int requestId) override;

    // The parse step of delivery: the result for a data type, or monostate
    // for a data type outside the table (nothing is then delivered).
    static RequestResult parse(const std::string& data, int dataType, int channelType);

    ~WebApi() override;

private:
    WebApi();
    static void issue(const Text& url, int dataType, int channelType, AsyncRequestDelegatePtr delegate, int context,
                      int timeout = 0);

    PendingRequests _pending;
    platform::OperationQueue _submissionQueue{2};
    // Last: stopped first. Background: its parses and decodes yield to the window.
    platform::OperationQueue _webRequestQueue{kQueueWidth, platform::OperationQueue::Priority::Background};
};
