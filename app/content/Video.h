// The playable-video record and its detail and live-programme variants.
//
// Records are created by the parsers on a request thread and handed to the
// main thread as finished shared objects; after that only the main thread
// touches them (a few fields, such as m3u8File and playPosition, are set by
// the player and the download queue there).
#pragma once

#include "app/content/Values.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

class Video;
class VideoDetail;
class LiveVideo;
using VideoPtr = std::shared_ptr<Video>;
using VideoList = std::vector<VideoPtr>;
using VideoDetailPtr = std::shared_ptr<VideoDetail>;
using LiveVideoPtr = std::shared_ptr<LiveVideo>;
using LiveVideoList = std::vector<LiveVideoPtr>;

class Video {
public:
    virtual ~Video() = default;

    Text description;     // summary
    Text duration;        // display duration, in the source's own form
    Text playUrl;         // direct play address (part list, live stream or stream page)
    int channelType = 0;  // channel code of the source list; 24 = editorial focus item
    Text thumbnailUrl;
    Text title;
    int videoId = 0;      // 0 when the source gives none
    Text videoInfoUrl;    // detail request address
    Text shareUrl;        // web page address; key of the detail request
    Text artist;          // names separated by blanks
    Text type;            // genre names separated by blanks
    Date pubTime;
    Text videoCount;
    Text score;
    Text m3u8File;        // local playlist path or remote playlist address to play
    int playPosition = 0; // milliseconds; -1 when watched to the end
    Text scid;            // user clip id
    int rid = 0;          // live room id
    Date endTime;         // end of a live programme
    int livecastId = 0;

    const Text& getDescription() const { return description; }

    // pubTime as "yyyy-MM-dd HH:mm" in the device time zone; null without pubTime.
    Text getPubTimeString() const;

    // "00:00:00" for 0 or less; else H:MM:SS with hours "00" below one hour,
    // two digits below ten hours, as many as needed above.
    static std::string getDurationString(int seconds);

    bool isProgram() const;
    bool isManual() const;
    bool isManualProgram() const;

    // Entity replacement and tag stripping for the texts of the answers; null
    // stays null.
    static Text cleanHtml(const Text& text);
    // Genre numbers ("3,0,1") to genre names ("爱情 剧情"); null for null or empty.
    static Text convertType(const Text& text);

    // Answer parsers (see the content parsers). Each takes the raw body and
    // never throws; an unreadable body gives an empty list.
    static VideoList parseVideoListFromPublishSystem(const std::string& data, int channelType);
    static VideoList parseProgramVideoList(const std::string& data, int dataType, int channelType);
    static VideoList parseRecommendVideoList(const std::string& data);
    static VideoList parseRecommendVideoImageHD(const std::string& data);
    static VideoList parseRelativeVideoList(const std::string& data, int channelType);
    static VideoList parseTopVideoList(const std::string& data, int channelType);
    static VideoList parseMusicVideoList(const std::string& data);
    static VideoList parseSearchVideoList(const std::string& data);
    static VideoList parseSearchPelgoHotVideoList(const std::string& data, int channelType);

    // One item of an answer (a JSON object) to a record.
    static VideoPtr parseVideoFromPublishSystem(const nlohmann::json& item, int channelType);
    static VideoPtr parseProgramVideo(const nlohmann::json& item, int dataType, int channelType);
    static VideoPtr parseVideoFromMusicSystem(const nlohmann::json& item);
};

class VideoDetail : public Video {
public:
    Text director;
    int year = 0;
    Text relativeVideoUrl;
    int playTimes = 0;
    VideoList childVideos;  // episodes in server order; never replaced
    Text channel;           // comment channel
    Text newsid;            // comment thread id

    VideoList& getChildVideos() { return childVideos; }
    const VideoList& getChildVideos() const { return childVideos; }

    // Null when the answer holds no detail.
    static VideoDetailPtr parseSimpleVideoInfo(const std::string& data);
    static VideoDetailPtr parseVideoInfo(const std::string& data);
    // One episode of a programme detail.
    static VideoPtr parseChildVideo(const nlohmann::json& item);
};

class LiveVideo : public Video {
public:
    Date startLiveTime;
    Date endLiveTime;
    Text m3u8_url;
    int liveStats = 0;  // 0 on air, 1 ended, 2 not yet started (at parse time)
    Text programName;
    Text topicUrl;
    Text stageId;

    // 3 when `date` falls on another calendar day than the start (device time
    // zone); else 2 before the start, 1 after the end, 0 on air. `now` is
    // injectable for tests; -1 means the current time.
    int getState(int64_t date, int64_t now = -1) const;

    // Sets liveStats and endTime from the start and end times at `now`.
    void updateLiveStats(int64_t now);

    static LiveVideoList parseLiveVideoList(const std::string& data);
    static LiveVideoList parseLiveSportsVideoList(const std::string& data);
    // The live playlist address ("ios" of the answer object), or null.
    static Text parseM3u8Url(const std::string& data);

    // One item of a programme list / sports cast list; liveStats is left to the caller.
    static LiveVideoPtr parseLiveVideo(const nlohmann::json& item);
    static LiveVideoPtr parseLiveSportsVideo(const nlohmann::json& item);
};
