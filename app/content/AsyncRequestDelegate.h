// The call-backs every requester of the web clients implements, and the
// result they receive.
#pragma once

#include "app/content/AdEntry.h"
#include "app/content/Comment.h"
#include "app/content/PlayItem.h"
#include "app/content/Values.h"
#include "app/content/Video.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <variant>

// The raw bytes of an answer (pictures).
struct Bytes {
    std::string data;
};

// What requestComplete carries, by data type: a list of records, one record
// (null when the answer held none), a number, a text (null when absent), a
// JSON value, or raw bytes.
using RequestResult = std::variant<std::monostate, VideoList, LiveVideoList, VideoDetailPtr, PlayItemList, AdEntryPtr,
                                   CommentList, int, Text, nlohmann::json, Bytes>;

// Called on a request thread of the client, one call at a time per client,
// while the client's lock is held. Implementations hand interface work to the
// main thread with platform::runOnMain and never wait for the main thread.
class AsyncRequestDelegate {
public:
    virtual ~AsyncRequestDelegate() = default;
    virtual void requestComplete(const RequestResult& result, int context) = 0;
    // description: the transport error text, or null (no network).
    virtual void requestError(const Text& description, int context) = 0;
};

using AsyncRequestDelegatePtr = std::shared_ptr<AsyncRequestDelegate>;
