// Parsers of the JSON list answers into Video records.
#include "app/content/Video.h"

#include "app/content/AnswerBounds.h"
#include "app/content/JsonFields.h"
#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "platform/Log.h"

#include <functional>

using namespace json_fields;

namespace {

// Items of the array at the path turned into records, at most `limit`;
// items that are not objects are skipped.
VideoList eachItem(const Json& root, std::initializer_list<const char*> keys,
                   const std::function<VideoPtr(const Json&)>& make, size_t limit = kMaxListAnswerItems) {
    // The limit is checked before each push, so at most limit records result; skipped non-object
    // items do not count toward it.
    VideoList list;
    const Json* array = items(root, keys);
    // No array at the path gives an empty list rather than an error.
    if (!array)
        return list;
    for (const Json& item : *array) {
        if (list.size() >= limit)
            break;
        if (item.is_object())
            list.push_back(make(item));
    }
    return list;
}

Text detailAddress(int type, const Text& value) {
    // An absent address stays absent; an empty one is still passed to Setting.
    if (!value)
        return std::nullopt;
    return Setting::getVideoInfoUrl(type, *value);
}

bool beginsWith(const std::string& text, const std::string& prefix) {
    // A prefix longer than the text compares unequal, so "ht" does not begin with "http".
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Path components of an address without its extension, counting the scheme
// and the host as the first two ("http:", "host", "v", "b", "123-4").
std::vector<std::string> components(const std::string& url) {
    std::string path = url;
    size_t slash = path.rfind('/');
    // The extension is cut only when the last dot follows the last slash, so a dot in an earlier
    // folder name stays.
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    std::vector<std::string> parts;
    size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        // The scheme part keeps its colon ("http:") and "//" is dropped; empty components from
        // doubled slashes are skipped below.
        parts.push_back(path.substr(0, scheme + 1));
        path = path.substr(scheme + 3);
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t next = path.find('/', start);
        std::string part = path.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (!part.empty())
            parts.push_back(part);
        if (next == std::string::npos)
            break;
        start = next + 1;
    }
    return parts;
}

void applyFocusRule(Video& video, const Text& url, const Text& type) {
    std::string u = textOrEmpty(url);
    // Texts not starting with "http", null included, are treated as a video id. The detail address
    // is built from it, and the type text picks channel 3, 4 or 5, with an unmatched or null type
    // giving 5.
    if (!beginsWith(u, "http")) {
        video.videoInfoUrl = Setting::getVideoInfoUrlWithVideoId(u);
        std::string t = textOrEmpty(type);
        video.channelType = t == "电影" ? 3 : t == "电视剧" ? 4 : 5;
        return;
    }
    // Every web address becomes a focus item (24). A live address only sets playUrl and returns,
    // leaving shareUrl and videoInfoUrl unset.
    video.channelType = 24;
    if (Setting::isLiveVideoUrl(u)) {
        video.playUrl = u;
        return;
    }
    std::vector<std::string> parts = components(u);
    // Under "/v/b/" the last component needs a dash after at least one character. Its leading
    // number becomes videoId, and the whole address keys the detail request: "123-4" gives videoId
    // 123.
    if (parts.size() == 5 && parts[2] == "v" && parts[3] == "b") {
        size_t dash = parts[4].find('-');
        if (dash != std::string::npos && dash > 0) {
            video.videoId = Utility::intValue(parts[4].substr(0, dash));
            video.videoInfoUrl = Setting::getVideoInfoUrl(3, u);
        }
    } else if (parts.size() == 4 && parts[2] == "m") {
        // Under "/m/" the component splits at the first underscore: "123_456" asks details for
        // "123" and plays portal video "456". A leading underscore, or none at all, leaves both
        // unset.
        size_t underscore = parts[3].find('_');
        if (underscore != std::string::npos && underscore > 0) {
            video.videoInfoUrl = Setting::getVideoInfoUrl(4, parts[3].substr(0, underscore));
            video.playUrl = Setting::getPortalVideoUrl(parts[3].substr(underscore + 1));
        }
    } else if (parts.size() == 8 && parts[2] == "p" && parts[3] == "news" && parts[4] == "s" && parts[5] == "v") {
        video.videoInfoUrl = Setting::getVideoInfoUrl(3, u);
    }
    // Every non-live web address is kept as shareUrl, even when no pattern matched and no detail
    // address was set.
    video.shareUrl = u;
}

// The script-wrapped object of a ranking answer: from the first "{" to the last "}".
std::string scriptObject(const std::string& data) {
    // Example: a body cb({"data":[]}); gives {"data":[]}. Without both braces in that order the
    // result is empty.
    size_t open = data.find('{');
    size_t close = data.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "";
    return data.substr(open, close - open + 1);
}

}  // namespace

VideoPtr Video::parseVideoFromPublishSystem(const Json& item, int) {
    auto video = std::make_shared<Video>();
    video->title = text(item, "title");
    video->videoInfoUrl = detailAddress(3, text(item, "url"));
    video->thumbnailUrl = text(item, "img");
    video->shareUrl = text(item, "url");
    // createtime is read as a decimal count of epoch seconds through intValue. A non-numeric text
    // therefore gives 0, and values beyond the int range saturate.
    if (Text created = text(item, "createtime"); !isEmptyText(created))
        video->pubTime = Utility::intValue(*created);
    video->channelType = 12;  // whatever code was requested
    return video;
}

VideoList Video::parseVideoListFromPublishSystem(const std::string& data, int channelType) {
    return eachItem(read(data), {"result", "data"},
                    [channelType](const Json& item) { return parseVideoFromPublishSystem(item, channelType); });
}

VideoPtr Video::parseProgramVideo(const Json& item, int dataType, int channelType) {
    auto video = std::make_shared<Video>();
    video->title = text(item, "name");
    video->videoInfoUrl = detailAddress(4, text(item, "name_fl"));
    video->thumbnailUrl = text(item, "thumb_12090");
    // Only dataType 1 swaps every "_12090.jpg" for "_120160.jpg". The search resumes after the
    // inserted text, so a replacement is never rescanned.
    if (dataType == 1 && video->thumbnailUrl) {
        std::string& thumb = *video->thumbnailUrl;
        const std::string landscape = "_12090.jpg", upright = "_120160.jpg";
        for (size_t pos = 0; (pos = thumb.find(landscape, pos)) != std::string::npos; pos += upright.size())
            thumb.replace(pos, landscape.size(), upright);
    }
    video->channelType = channelType;
    // Artist and type go through HTML cleaning; the other fields are kept as the answer gives
    // them.
    video->artist = cleanHtmlText(item, "artist");
    video->videoCount = text(item, "video_count");
    video->type = cleanHtmlText(item, "type");
    video->duration = text(item, "video_length");
    video->score = text(item, "score");
    return video;
}

VideoList Video::parseProgramVideoList(const std::string& data, int dataType, int channelType) {
    return eachItem(read(data), {"data"},
                    [dataType, channelType](const Json& item) { return parseProgramVideo(item, dataType, channelType); });
}

VideoList Video::parseRecommendVideoList(const std::string& data) {
    VideoList list;
    Json root = read(data);
    const Json* groups = items(root, {"data"});
    if (!groups)
        return list;
    for (const Json& group : *groups) {
        // The cap is shared across groups: each group may add only what is left of
        // kMaxListAnswerItems. The loop stops once the cap is reached, so the subtraction never
        // goes below zero.
        if (list.size() >= kMaxListAnswerItems)
            break;
        VideoList part = eachItem(group, {"data"}, [](const Json& item) {
            auto video = std::make_shared<Video>();
            // videoId is read only when "vid" has a non-empty text; otherwise it stays 0.
            if (Text vid = text(item, "vid"); !isEmptyText(vid))
                video->videoId = intValue(item, "vid");
            video->title = text(item, "title");
            video->thumbnailUrl = text(item, "pic");
            video->videoInfoUrl = detailAddress(3, text(item, "url"));
            video->shareUrl = text(item, "url");
            return video;
        }, kMaxListAnswerItems - list.size());
        list.insert(list.end(), part.begin(), part.end());
    }
    return list;
}

VideoList Video::parseRecommendVideoImageHD(const std::string& data) {
    return eachItem(read(data), {"result", "data"}, [](const Json& item) {
        auto video = std::make_shared<Video>();
        video->title = text(item, "title");
        video->thumbnailUrl = text(item, "img");
        video->description = text(item, "lead");
        // applyFocusRule runs last and may set channelType, videoInfoUrl, playUrl, videoId and
        // shareUrl from url and type.
        applyFocusRule(*video, text(item, "url"), text(item, "type"));
        return video;
    });
}

VideoList Video::parseRelativeVideoList(const std::string& data, int channelType) {
    return eachItem(read(data), {"data", "value"}, [channelType](const Json& item) {
        auto video = std::make_shared<Video>();
        video->title = text(item, "name");
        video->videoInfoUrl = detailAddress(4, text(item, "name_fl"));
        video->channelType = channelType;
        return video;
    });
}

VideoList Video::parseTopVideoList(const std::string& data, int channelType) {
    // Ranking answers arrive wrapped in script, so the object is cut out before reading.
    std::string object = scriptObject(data);
    if (object.empty())
        return {};
    Json root = read(object);
    // Without a data array, channel 15 falls back to the music reader, which gets the raw body
    // rather than the cut-out object.
    if (!items(root, {"data"})) {
        if (channelType == 15)
            return parseMusicVideoList(data);
        return {};
    }
    return eachItem(root, {"data"}, [channelType](const Json& item) {
        auto video = std::make_shared<Video>();
        video->title = cleanHtmlText(item, "title");
        video->shareUrl = text(item, "url");
        // The detail address is derived from the same url text that is stored as shareUrl.
        video->videoInfoUrl = detailAddress(3, video->shareUrl);
        video->channelType = channelType;
        return video;
    });
}

VideoPtr Video::parseVideoFromMusicSystem(const Json& item) {
    auto video = std::make_shared<Video>();
    // videoId is taken only when vid is a JSON string; a numeric vid leaves 0.
    if (has(item, "vid") && item["vid"].is_string())
        video->videoId = intValue(item, "vid");
    video->title = cleanHtmlText(item, "title");
    video->videoInfoUrl = detailAddress(3, text(item, "playlink"));
    video->thumbnailUrl = text(item, "imagelink");
    video->shareUrl = text(item, "playlink");
    video->duration = text(item, "time_length");
    video->channelType = 15;
    // A present pubdate is read as a UTC+8 time; an empty or malformed text leaves pubTime absent.
    if (Text pubdate = text(item, "pubdate"))
        video->pubTime = Utility::dateFromString(*pubdate, "yyyy-MM-dd HH:mm:ss");
    return video;
}

VideoList Video::parseMusicVideoList(const std::string& data) {
    Json root = read(data);
    // The answer is accepted only when result.data is an object whose pageStr.page is a string;
    // any other shape gives an empty list.
    const Json* inner = at(root, {"result", "data"});
    if (!inner || !inner->is_object())
        return {};
    const Json* page = at(*inner, {"pageStr", "page"});
    if (!page || !page->is_string())
        return {};
    return eachItem(*inner, {"data"}, [](const Json& item) { return parseVideoFromMusicSystem(item); });
}

VideoList Video::parseSearchVideoList(const std::string& data) {
    return eachItem(read(data), {"sp", "result"}, [](const Json& item) {
        auto video = std::make_shared<Video>();
        // A missing or non-positive vid leaves videoId at 0.
        if (int vid = intValue(item, "vid"); vid > 0)
            video->videoId = vid;
        video->title = cleanHtmlText(item, "videoname");
        video->description = cleanHtmlText(item, "videoinfo");
        video->thumbnailUrl = text(item, "thumburl");
        video->duration = text(item, "videolength");
        video->videoCount = text(item, "videonum");
        video->artist = text(item, "actor");
        video->shareUrl = text(item, "url");
        video->videoInfoUrl = detailAddress(3, video->shareUrl);
        return video;
    });
}

VideoList Video::parseSearchPelgoHotVideoList(const std::string& data, int channelType) {
    return eachItem(read(data), {"result", "data"}, [channelType](const Json& item) {
        auto video = std::make_shared<Video>();
        video->title = text(item, "title");
        video->shareUrl = text(item, "url");
        video->videoInfoUrl = detailAddress(3, video->shareUrl);
        // Logs the detail address of every item, or an empty text when there is none.
        platform::logLine("videoinfo = " + textOrEmpty(video->videoInfoUrl));
        // A null ext1 becomes a present empty text, which the database keeps apart from absent; a
        // missing key leaves the thumbnail absent.
        if (has(item, "ext1"))
            video->thumbnailUrl = item["ext1"].is_null() ? Text(std::string()) : text(item, "ext1");
        video->channelType = channelType;
        return video;
    });
}
