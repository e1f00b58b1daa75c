/*
 * Turns each catalogue operation into an address, a data type and a channel type, records them
 * with the caller's delegate and context under a fresh request id, and queues one exchange per id.
 * When the exchange ends, requestComplete or requestError looks the id up in _pending, parses the
 * body by data type and calls the delegate with the caller's context. cancelAllDownloading empties
 * the queue and _pending under the same lock the call-backs take, so an id cleared there finds no
 * entry later and its answer is dropped. Submissions bypass _pending and run on their own queue,
 * parsing and answering inside one queued task.
 */
#include "app/content/WebApi.h"

#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "app/content/XmlParser.h"
#include "platform/HttpExchange.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

// The error description of a request whose address the catalogue cannot build.
constexpr const char* kBadAddress = "bad address";

}  // namespace

// A function-local static: created on first call, with initialisation the language makes
// thread-safe, and destroyed at program exit, which runs the destructor below.
WebApi& WebApi::getInstance() {
    static WebApi instance;
    return instance;
}

WebApi::WebApi() = default;

WebApi::~WebApi() {
    // At shutdown nobody waits for answers: end the running exchanges so the
    // queue threads can be joined at once.
    _webRequestQueue.cancelAll();
    platform::HttpExchange::abortRunning();
}

// The short form uses channel type 12, the same value every catalogue operation below passes when
// it has no channel of its own.
int WebApi::makeRequestContext(const Text& url, int dataType, AsyncRequestDelegatePtr delegate, int context) {
    return makeRequestContext(url, dataType, 12, std::move(delegate), context);
}

int WebApi::makeRequestContext(const Text& url, int dataType, int channelType, AsyncRequestDelegatePtr delegate,
                               int context) {
    RequestContext entry;
    entry.context = context;
    entry.dataType = dataType;
    entry.channelType = channelType;
    entry.delegate = std::move(delegate);
    entry.requestUrl = url;
    // The id returned by add is the only link between the exchange and this entry: WebRequest
    // carries it back to requestComplete or requestError.
    return _pending.add(std::move(entry));
}

// No timeout argument means 0, the same value the form overload passes.
void WebApi::queue(const Text& url, int requestId) { queue(url, requestId, 0); }

void WebApi::queue(const Text& url, int requestId, int timeout) {
    // The task holds the shared request, so it stays alive until main returns even if
    // cancelAllDownloading has meanwhile cleared its entry.
    auto request = std::make_shared<WebRequest>(url, this, requestId, timeout);
    _webRequestQueue.add([request] { request->main(); });
}

void WebApi::queue(const Text& url, const FormData& data, int requestId) {
    auto request = std::make_shared<WebRequest>(url, this, requestId, 0, data);
    _webRequestQueue.add([request] { request->main(); });
}

void WebApi::cancelAllDownloading() {
    // Taking the lock first waits for a call-back running under it, so clearing never happens in
    // the middle of a delivery.
    auto lock = _pending.lock();
    _webRequestQueue.cancelAll();
    _pending.clear();
}

size_t WebApi::pendingCount() { return _pending.size(); }

void WebApi::requestComplete(const std::string& data, int requestId) {
    RequestContext entry;
    // find leaves the entry in place; it is removed only after parsing, so a cancel that comes
    // during the parse still takes effect.
    if (!_pending.find(requestId, entry)) {
        platform::logLine("requestContext is nil, key = " + std::to_string(requestId));
        return;
    }
    // Parse unlocked: a large answer must not keep the main thread waiting
    // in cancelAll or in issuing its next request.
    RequestResult result;
    // Without a delegate there is nobody to parse for: result stays monostate and the entry is
    // only removed.
    if (entry.delegate)
        result = parse(data, entry.dataType, entry.channelType);
    auto lock = _pending.lock();
    // Cancelled while parsing: the answer belongs to nobody any more.
    if (!_pending.erase(requestId))
        return;
    // An unknown data type also yields monostate, so such a request is removed without any
    // call-back.
    if (entry.delegate && !std::holds_alternative<std::monostate>(result))
        entry.delegate->requestComplete(result, entry.context);
}

void WebApi::requestError(const std::string& description, int requestId) {
    // There is nothing to parse here, so the entry is taken and the delegate called under the lock
    // in one step.
    auto lock = _pending.lock();
    RequestContext entry;
    if (!_pending.take(requestId, entry))
        return;
    if (entry.delegate)
        entry.delegate->requestError(description, entry.context);
}

void WebApi::issue(const Text& url, int dataType, int channelType, AsyncRequestDelegatePtr delegate, int context,
                   int timeout) {
    // A request that has no address would never be answered; the requester
    // would wait for ever with its waiting indicator on.
    if (!url || url->empty()) {
        if (delegate)
            delegate->requestError(Text(kBadAddress), context);
        return;
    }
    // The entry is made before the exchange is queued, so an answer arriving at once on a queue
    // thread already finds its id.
    WebApi& api = getInstance();
    int id = api.makeRequestContext(url, dataType, channelType, std::move(delegate), context);
    api.queue(url, id, timeout);
}

void WebApi::getChannelVideoList(int channelType, int sortType, const ChannelFilterPtr& filter, int page,
                                 AsyncRequestDelegatePtr delegate, int context) {
    // The template's two slots take the page size from the settings and then the page number; a
    // null address skips filling and reaches issue, which answers with bad address.
    Text url = Setting::getChannelUrl(channelType, filter, sortType);
    if (url) {
        url = Setting::fillTemplate(*url, {std::to_string(Setting::getVideoListPageCount()), std::to_string(page)});
        platform::logLine("url:" + *url);
    }
    issue(url, Setting::getChannelDataType(channelType), channelType, std::move(delegate), context);
}

void WebApi::getTopicVideoList(int topicType, AsyncRequestDelegatePtr delegate, int context) {
    Text url = Setting::getTopicSelectUrl(topicType);
    if (url)
        platform::logLine("url:" + *url);
    issue(url, 29, topicType, std::move(delegate), context);
}

void WebApi::getTopVideoList(int rankingCode, int topType, int count, AsyncRequestDelegatePtr delegate, int context) {
    std::string url = Setting::fillTemplate(Setting::getTopUrl(rankingCode, topType), {std::to_string(count)});
    platform::logLine("url = " + url);
    issue(url.empty() ? Text() : Text(url), 17, rankingCode, std::move(delegate), context);
}

void WebApi::getRecommendVideoImageHD(AsyncRequestDelegatePtr delegate, int context) {
    issue(Setting::getRecommendVideoImageUrlHD(), 7, 12, std::move(delegate), context);
}

void WebApi::getRecommendVideoList(AsyncRequestDelegatePtr delegate, int context) {
    std::string url = Setting::getRecommendVideoListUrl();
    platform::logLine("URl = " + url);
    issue(url, 8, 12, std::move(delegate), context);
}

void WebApi::getVideoInfo(int dataType, const Text& url, AsyncRequestDelegatePtr delegate, int context) {
    issue(url, dataType, 12, std::move(delegate), context);
}

void WebApi::getReleativeVideoList(const Text& url, int channelType, AsyncRequestDelegatePtr delegate, int context) {
    issue(url, 12, channelType, std::move(delegate), context);
}

void WebApi::getPlayList(int videoId, AsyncRequestDelegatePtr delegate, int context) {
    issue(Setting::getPlayListUrl(videoId), 18, 12, std::move(delegate), context);
}

void WebApi::getLiveVideoM3u8(int rid, AsyncRequestDelegatePtr delegate, int context) {
    issue(Setting::getLiveVideoM3u8Url(rid), 27, 12, std::move(delegate), context);
}

void WebApi::getLiveVideoList(int64_t date, AsyncRequestDelegatePtr delegate, int context) {
    issue(Setting::getLiveUrl(date), 14, 12, std::move(delegate), context);
}

void WebApi::getLiveVideoSportList(int64_t date, AsyncRequestDelegatePtr delegate, int context) {
    issue(Setting::getLiveSportsUrl(date), 32, 12, std::move(delegate), context);
}

void WebApi::searchVideos(const std::string& query, int pageIndex, int filterType, int sortType,
                          AsyncRequestDelegatePtr delegate, int context) {
    int pageSize = Setting::getVideoListPageCount();
    // Example: pageIndex 3 with a page size of 20 gives an offset of (3 - 1) * 20 = 40; pageIndex
    // 0 or below is clamped to 1 and gives 0. The query is URL-encoded before it fills the first
    // slot.
    std::string url = Setting::fillTemplate(Setting::getSearchUrl(filterType, sortType),
                                            {Utility::URLEncodedString(query), std::to_string(pageSize),
                                             // Pages count from 1; the service counts hits from 0.
                                             std::to_string((std::max(pageIndex, 1) - 1) * pageSize)});
    issue(url, 13, 12, std::move(delegate), context);
}

void WebApi::getSearchPelGoHotVideoList(AsyncRequestDelegatePtr delegate, int context) {
    issue(Setting::getSearchPelgoHotUrl(), 28, 12, std::move(delegate), context);
}

void WebApi::getCommentInfo(int dataType, const std::string& channel, const std::string& newsId, int page,
                            AsyncRequestDelegatePtr delegate, int context) {
    std::string url = Setting::getCommentUrl(channel, newsId, page);
    platform::logLine(" url= " + url);
    issue(url, dataType, 12, std::move(delegate), context);
}

void WebApi::sendComment(int dataType, const std::string& channel, const std::string& newsId,
                         const std::string& content, const std::string& accessToken, AsyncRequestDelegatePtr delegate,
                         int context) {
    issue(Setting::getSendCommentUrl(channel, newsId, content, accessToken), dataType, 12, std::move(delegate),
          context);
}

void WebApi::replyComment(int dataType, const std::string& channel, const std::string& newsId,
                          const std::string& parent, const std::string& content, const std::string& accessToken,
                          AsyncRequestDelegatePtr delegate, int context) {
    std::string url = Setting::getReplyCommentUrl(channel, newsId, parent, content, accessToken);
    platform::logLine(" reply_url= " + url);
    issue(url, dataType, 12, std::move(delegate), context);
}

void WebApi::sendFeedback(int dataType, const std::string& url, AsyncRequestDelegatePtr delegate, int context) {
    issue(url, dataType, 12, std::move(delegate), context);
}

void WebApi::getAdEntry(const std::string& url, AsyncRequestDelegatePtr delegate, int context) {
    // Only this operation passes a timeout, kAdvertisementTimeoutSeconds (5); every other one
    // passes 0 through the default argument.
    issue(url, 19, 12, std::move(delegate), context, kAdvertisementTimeoutSeconds);
}

void WebApi::getCommonData(const Text& url, int dataType, AsyncRequestDelegatePtr delegate, int context) {
    issue(url, dataType, 12, std::move(delegate), context);
}

void WebApi::postData(const std::string& url, const FormData& data, AsyncRequestDelegatePtr delegate, int context) {
    // The network check comes before any id is made, so nothing is left pending when it fails.
    if (!Utility::checkNetwork()) {
        if (delegate)
            delegate->requestError(std::nullopt, context);
        return;
    }
    WebApi& api = getInstance();
    // Context 2002 selects data type 31 and any other context 30; parse reads both the same way,
    // through Comment::parseCommentReturn.
    int id = api.makeRequestContext(url, context == 2002 ? 31 : 30, 12, std::move(delegate), context);
    api.queue(url, data, id);
}

void WebApi::cancelAll() { getInstance().cancelAllDownloading(); }

// Reads the count kept by _pending, which the header ties to runs of cancelAll.
uint64_t WebApi::cancelCount() { return getInstance()._pending.clears(); }

void WebApi::submit(const Text& url, const FormData& data, int dataType, AsyncRequestDelegatePtr delegate,
                    int context) {
    if (!Utility::checkNetwork()) {
        if (delegate)
            delegate->requestError(std::nullopt, context);
        return;
    }
    if (!url || url->empty()) {
        if (delegate)
            delegate->requestError(Text(kBadAddress), context);
        return;
    }
    WebApi& api = getInstance();
    // The lambda copies the address, form data and delegate because it runs after this call
    // returns; api is captured by reference, which holds because the instance is a function-local
    // static.
    const std::string address = *url;
    api._submissionQueue.add([&api, address, data, dataType, delegate, context] {
        platform::HttpResponse response = WebRequest::perform(address, data);
        if (!delegate)
            return;
        RequestResult result;
        // Example: status 204 counts as answered and is parsed; 301 or 500 is not, and yields the
        // error text "HTTP 301" or "HTTP 500".
        bool answered = !response.transportFailed() && response.status >= 200 && response.status <= 299;
        if (answered)
            result = parse(response.body, dataType, 12);
        // Submissions are never cancelled; the lock only keeps their
        // call-backs in step with the other requests' call-backs.
        auto lock = api._pending.lock();
        // Transport failure is tested first, so its own error text wins over any status; the four
        // branches give each task exactly one call-back.
        if (response.transportFailed())
            delegate->requestError(response.error, context);
        else if (!answered)
            delegate->requestError(Text("HTTP " + std::to_string(response.status)), context);
        else if (std::holds_alternative<std::monostate>(result))
            delegate->requestError(Text("unreadable answer"), context);
        else
            delegate->requestComplete(result, context);
    });
}

RequestResult WebApi::parse(const std::string& data, int dataType, int channelType) {
    switch (dataType) {
    case 0: return Video::parseVideoListFromPublishSystem(data, channelType);
    case 1:
    case 2: return Video::parseProgramVideoList(data, dataType, channelType);
    case 3: return VideoDetail::parseSimpleVideoInfo(data);
    case 4: return VideoDetail::parseVideoInfo(data);
    case 7: return Video::parseRecommendVideoImageHD(data);
    case 8: return Video::parseRecommendVideoList(data);
    // Text that is not valid UTF-8 becomes a null Text rather than monostate, so it is still
    // delivered.
    case 10: return Utility::isValidUtf8(data) ? Text(data) : Text();
    // With exceptions disabled, nlohmann::json::parse returns a discarded value for malformed
    // input instead of throwing, and that value is delivered like any other.
    case 11: return nlohmann::json::parse(data, nullptr, false);
    case 12: return Video::parseRelativeVideoList(data, channelType);
    case 13: return Video::parseSearchVideoList(data);
    case 14: {
        LiveVideoList list;
        // Null items from the list parser are dropped, so the delegate sees only the items that
        // parsed.
        for (auto& item : LiveVideo::parseLiveVideoList(data))
            if (item)
                list.push_back(item);
        return list;
    }
    case 17: return Video::parseTopVideoList(data, channelType);
    case 18:
    case 19:
    // These three data types share one XML parser, which is given the data type to pick its
    // result.
    case 29: return XmlParser(data, dataType).result();
    case 21: return Video::parseMusicVideoList(data);
    case 22: return Comment::parseCommentInfo(data);
    case 25:
    case 30:
    case 31: {
        // The parsed number is delivered as an int and also written to the log.
        int status = Comment::parseCommentReturn(data);
        platform::logf("NUM = %d", status);
        return status;
    }
    case 27: return LiveVideo::parseM3u8Url(data);
    case 28: return Video::parseSearchPelgoHotVideoList(data, 32);
    case 32: {
        LiveVideoList list;
        for (auto& item : LiveVideo::parseLiveSportsVideoList(data))
            if (item)
                list.push_back(item);
        return list;
    }
    // monostate tells requestComplete and submit that the data type has no parser.
    default: return std::monostate{};
    }
}
