// Parsers of the live programme and sports cast answers.
#include "app/content/AnswerBounds.h"
#include "app/content/Video.h"

#include "app/content/JsonFields.h"
#include "app/content/Utility.h"
#include "platform/Log.h"

#include <ctime>

using namespace json_fields;

namespace {

// Both live list parsers share this loop. It reads result.data, skips items that are not objects
// and caps the list at kMaxListAnswerItems. It stamps every record with updateLiveStats.
template <typename Make>
LiveVideoList eachLive(const std::string& data, Make make) {
    LiveVideoList list;
    Json root = read(data);
    const Json* array = items(root, {"result", "data"});
    if (!array)
        return list;
    // The clock is read once, so every item in one answer is measured against the same instant.
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (const Json& item : *array) {
        if (list.size() >= kMaxListAnswerItems)
            break;
        if (!item.is_object())
            continue;
        LiveVideoPtr live = make(item);
        live->updateLiveStats(now);
        list.push_back(live);
    }
    return list;
}

}  // namespace

// stage_id is read twice: as the numeric videoId and as the stageId text.
LiveVideoPtr LiveVideo::parseLiveVideo(const Json& item) {
    auto live = std::make_shared<LiveVideo>();
    live->videoId = intValue(item, "stage_id");
    live->title = text(item, "name");
    live->programName = text(item, "program_name");
    live->rid = intValue(item, "kandian_rid");
    platform::logf("%d", live->rid);
    // startLiveTime stays unset when start_time is missing.
    if (has(item, "start_time"))
        live->startLiveTime = static_cast<int64_t>(intValue(item, "start_time"));
    if (has(item, "minites")) {
        // The end is start_time plus minites × 60, computed in int64. For example, 1000 and 90
        // give 6600. A missing start_time counts as 0 here.
        int64_t start = static_cast<int64_t>(intValue(item, "start_time"));
        live->endLiveTime = start + static_cast<int64_t>(intValue(item, "minites")) * 60;
    }
    platform::logf("start = %lld, end = %lld", static_cast<long long>(live->startLiveTime.value_or(0)),
                   static_cast<long long>(live->endLiveTime.value_or(0)));
    live->topicUrl = text(item, "topic_url");
    live->stageId = text(item, "stage_id");
    return live;
}

LiveVideoList LiveVideo::parseLiveVideoList(const std::string& data) {
    return eachLive(data, [](const Json& item) { return parseLiveVideo(item); });
}

// LiveUrl fills programName and, when non-empty, topicUrl.
LiveVideoPtr LiveVideo::parseLiveSportsVideo(const Json& item) {
    auto live = std::make_shared<LiveVideo>();
    live->livecastId = intValue(item, "livecast_id");
    live->title = text(item, "Title");
    live->programName = text(item, "LiveUrl");
    Text start = text(item, "VideoBeginTime");
    // Without a begin time, date and time are joined with a space, and missing parts become empty
    // texts.
    if (isEmptyText(start))
        start = textOrEmpty(text(item, "date")) + " " + textOrEmpty(text(item, "time"));
    live->startLiveTime = Utility::dateFromString(*start, "yyyy-MM-dd HH:mm");
    if (Text end = text(item, "VideoEndTime"); !isEmptyText(end))
        live->endLiveTime = Utility::dateFromString(*end, "yyyy-MM-dd HH:mm");
    else if (live->startLiveTime)
        live->endLiveTime = *live->startLiveTime + 7200;
    if (Text topic = text(item, "LiveUrl"); !isEmptyText(topic))
        live->topicUrl = topic;
    live->m3u8File = text(item, "m3u8");
    return live;
}

LiveVideoList LiveVideo::parseLiveSportsVideoList(const std::string& data) {
    return eachLive(data, [](const Json& item) { return parseLiveSportsVideo(item); });
}

// Returns the top-level "ios" text, or null for a body that is not an object or has no such field.
Text LiveVideo::parseM3u8Url(const std::string& data) {
    Json root = read(data);
    if (!root.is_object())
        return std::nullopt;
    return text(root, "ios");
}
