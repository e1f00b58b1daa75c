// Parsers of the detail answers into VideoDetail records.
#include "app/content/Video.h"

#include "app/content/JsonFields.h"
#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "platform/Log.h"

using namespace json_fields;

// videoId and playUrl are set only from positive ids, so a zero, negative or non-numeric id leaves
// the defaults.
VideoPtr VideoDetail::parseChildVideo(const Json& item) {
    auto video = std::make_shared<Video>();
    video->title = text(item, "name");
    if (int vid = intValue(item, "sd_vid"); vid > 0)
        video->videoId = vid;
    if (int ipad = intValue(item, "ipad_vid"); ipad > 0)
        video->playUrl = Setting::getPlayUrl(ipad);
    if (Text updated = text(item, "updatetime"))
        video->pubTime = Utility::dateFromString(*updated, "yyyy-MM-dd HH:mm:ss");
    video->thumbnailUrl = text(item, "thumb");
    return video;
}

// Accepts two answer shapes. An object under "data" yields only the id and title; any other object
// is read from its top-level fields.
VideoDetailPtr VideoDetail::parseSimpleVideoInfo(const std::string& data) {
    Json root = read(data);
    if (!root.is_object())
        return nullptr;
    auto detail = std::make_shared<VideoDetail>();
    if (const Json* inner = at(root, {"data"}); inner && inner->is_object()) {
        if (int vid = intValue(*inner, "sd_vid"); vid > 0)
            detail->videoId = vid;
        detail->title = text(*inner, "name");
        return detail;
    }
    // A numeric "result" equal to 0 means there is no record; a missing or non-numeric result goes
    // on to the fields.
    if (const Json* result = at(root, {"result"}); result && result->is_number() && result->get<double>() == 0)
        return nullptr;
    detail->videoId = intValue(root, "vid");
    detail->title = cleanHtmlText(root, "title");
    detail->description = cleanHtmlText(root, "desc");
    // The length arrives in milliseconds; for example, 95000 becomes 95 seconds before formatting.
    // A length given as text is ignored.
    if (const Json* length = at(root, {"time_length"}); length && length->is_number())
        detail->duration = Video::getDurationString(intValue(*length) / 1000);
    detail->type = text(root, "category_name");
    if (Text link = text(root, "playlink"))
        detail->videoInfoUrl = Setting::getVideoInfoUrl(3, *link);
    if (Text image = text(root, "imagelink")) {
        std::string& picture = *image;
        const std::string small = "_1.jpg", large = "_2.jpg";
        // Both suffixes have the same length, and the search resumes after each inserted suffix,
        // so every "_1.jpg" is replaced once and nothing is rescanned.
        for (size_t pos = 0; (pos = picture.find(small, pos)) != std::string::npos; pos += large.size())
            picture.replace(pos, small.size(), large);
        detail->thumbnailUrl = image;
    }
    // Unlike videoInfoUrl, the share address is the raw play link.
    detail->shareUrl = text(root, "playlink");
    if (Text pubdate = text(root, "pubdate"))
        detail->pubTime = Utility::localDateFromString(*pubdate, "yyyy-MM-dd HH:mm:ss");
    detail->playTimes = intValue(root, "play_times");
    platform::logf("playCount = %d", detail->playTimes);
    // newsid is read only alongside channel, so without "channel" both stay null.
    if (has(root, "channel")) {
        detail->channel = text(root, "channel");
        detail->newsid = text(root, "newsid");
    }
    return detail;
}

VideoDetailPtr VideoDetail::parseVideoInfo(const std::string& data) {
    Json root = read(data);
    const Json* info = at(root, {"data", "info"});
    // Returns null unless data.info is an object.
    if (!info || !info->is_object() || !at(root, {"data"})->is_object())
        return nullptr;
    auto detail = std::make_shared<VideoDetail>();
    detail->title = text(*info, "name");
    detail->description = cleanHtmlText(*info, "desc");
    detail->thumbnailUrl = text(*info, "thumb_400300");
    detail->videoCount = text(*info, "video_count");
    detail->director = text(*info, "director");
    detail->artist = text(*info, "artist");
    // year keeps its default for a missing or empty pyear; otherwise it takes the leading integer.
    if (Text year = text(*info, "pyear"); !isEmptyText(year))
        detail->year = intValue(*info, "pyear");
    detail->score = text(*info, "score");
    // name_fl feeds three addresses; without it all three stay null.
    if (Text shortName = text(*info, "name_fl")) {
        detail->videoInfoUrl = Setting::getVideoInfoUrl(3, *shortName);
        detail->shareUrl = Setting::getShareUrl(*shortName);
        detail->relativeVideoUrl = Setting::getRelativeVideoUrl(*shortName);
    }
    if (Text type = text(*info, "type"); !isEmptyText(type))
        detail->type = Video::convertType(type);
    // The play count is read from the answer's top level, not from info.
    if (Text plays = text(root, "play_times"); !isEmptyText(plays))
        detail->playTimes = intValue(root, "play_times");
    if (const Json* episodes = items(root, {"data", "video"})) {
        for (const Json& item : *episodes)
            if (item.is_object())
                detail->childVideos.push_back(parseChildVideo(item));
    }
    // Takes the first episode's id, which is its default when that episode had no positive sd_vid.
    // With no episodes, videoId is left unset.
    if (!detail->childVideos.empty())
        detail->videoId = detail->childVideos.front()->videoId;
    return detail;
}
