// Live answers: the day's interview programmes and sports casts for any
// date, live playlist addresses by room, and the live streams themselves: a
// sliding HLS playlist without end tag that loops over a clip's segments as
// the service's clock passes. Rooms 1 to 3 broadcast all day; room 4's
// broadcast ended at the start of today, so its address names that end and
// the programme placed in it cannot be watched although it is on the guide.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "tools/demo-service/ServiceContext.h"

using nlohmann::json;

namespace {

const char PROGRAMME_LIST_APP_KEY[] = "8520946137";
const char SPORTS_APP_KEY[] = "5916084731";
// Entries in the live window; a player starts near its end.
const int LIVE_WINDOW = 4;
// The room whose broadcast has ended, and the interview slot (1-based, in
// catalogue order) that is scheduled in it.
const int ENDED_ROOM = 4;
const int ENDED_ROOM_SLOT = 2;

// Seconds since 1970 of the local midnight that starts the service's today.
long long todayMidnight() {
    time_t now = static_cast<time_t>(now_seconds());
    struct tm tm {};
    localtime_r(&now, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<long long>(mktime(&tm));
}

// Seconds since 1970 of the local midnight that starts "yyyyMMdd" or
// "yyyy-MM-dd"; false when the text is no date. Clients name the day in their
// own time zone, and the service runs beside them, so the day is local here.
bool localMidnight(const std::string& text, long long* out) {
    int y = 0, m = 0, d = 0;
    if (!(sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3 || sscanf(text.c_str(), "%4d%2d%2d", &y, &m, &d) == 3))
        return false;
    if (y < 1970 || y > 2100 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1))
        return false;
    *out = static_cast<long long>(t);
    return true;
}

// On the asked day when that day is today: a programme that began half an
// hour ago (or at midnight, when the day is younger than that).
bool onAirStart(long long day, long long* start) {
    long long now = now_seconds();
    if (now < day || now >= day + 86400)
        return false;
    *start = std::max(day, now - now % 60 - 1800);
    return true;
}

std::string liveUrl(const std::string& base, int room) {
    return base + "/live/" + std::to_string(room) + "/index.m3u8";
}

void programmeList(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    long long day = 0;
    if (req.get_param_value("app_key") != PROGRAMME_LIST_APP_KEY || !localMidnight(req.get_param_value("sdate"), &day)) {
        ctx.answerJson(req, res, {{"result", {{"status", {{"code", 1}, {"msg", "bad app_key or date"}}}, {"data", json::array()}}}});
        return;
    }
    const std::string base = ctx.base(req);
    const long long dayNumber = (day + 43200) / 86400; // ids differ per day
    json data = json::array();
    auto add = [&](const LiveSlot& s, long long start, int index) {
        long long stage = dayNumber * 100 + index;
        data.push_back({{"stage_id", std::to_string(stage)},
                        {"name", s.name},
                        {"program_name", s.programName},
                        {"kandian_rid", std::to_string(index == ENDED_ROOM_SLOT ? ENDED_ROOM : index % 3 + 1)},
                        {"start_time", std::to_string(start)},
                        {"minites", s.minutes},
                        {"topic_url", base + "/movie/detail/live_" + std::to_string(stage)}});
    };
    int index = 1;
    for (const auto& s : ctx.catalogue.interviews())
        add(s, day + s.minuteOfDay * 60LL, index++);
    long long start = 0;
    if (onAirStart(day, &start))
        add(ctx.catalogue.interviewNow(), start, 99);
    ctx.answerJson(req, res, {{"result", {{"status", {{"code", 0}}}, {"data", data}}}});
}

void sportsCasts(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    long long day = 0;
    if (req.get_param_value("app_key") != SPORTS_APP_KEY || !localMidnight(req.get_param_value("begin"), &day)) {
        ctx.answerJson(req, res, {{"result", {{"status", {{"code", 1}, {"msg", "bad app_key or date"}}}, {"data", json::array()}}}});
        return;
    }
    const std::string base = ctx.base(req);
    const long long dayNumber = (day + 43200) / 86400; // ids differ per day
    json data = json::array();
    auto add = [&](const LiveSlot& s, long long start, int index) {
        std::string begin = beijing_time(start, "%Y-%m-%d %H:%M");
        std::string end = beijing_time(start + s.minutes * 60LL, "%Y-%m-%d %H:%M");
        // Like the real feed, some casts give only date and time, some no end.
        json item = {{"livecast_id", std::to_string(dayNumber * 100 + index)},
                     {"Title", s.name},
                     {"LiveUrl", base + "/movie/detail/cast_" + std::to_string(dayNumber * 100 + index)},
                     {"date", beijing_time(start, "%Y-%m-%d")},
                     {"time", beijing_time(start, "%H:%M")},
                     {"VideoBeginTime", index % 3 == 1 ? "" : begin},
                     {"VideoEndTime", index % 3 == 2 ? "" : end},
                     {"m3u8", liveUrl(base, index % 3 + 1)}};
        data.push_back(item);
    };
    int index = 0;
    for (const auto& s : ctx.catalogue.sports())
        add(s, day + s.minuteOfDay * 60LL, index++);
    long long start = 0;
    if (onAirStart(day, &start))
        add(ctx.catalogue.sportsNow(), start, 99);
    ctx.answerJson(req, res, {{"result", {{"status", {{"code", 0}}}, {"data", data}}}});
}

// The window of a looping live stream: entry n plays segment n modulo the
// clip's segment count; a discontinuity marks each return to the first.
std::string livePlaylist(const MediaClip& clip) {
    const long long count = static_cast<long long>(clip.hls.size());
    const double segSeconds = clip.hls.front().seconds > 0 ? clip.hls.front().seconds : 2.0;
    const long long newest = static_cast<long long>(static_cast<double>(now_seconds()) / segSeconds);
    const long long first = newest - LIVE_WINDOW + 1;
    std::string m3u8 = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                       std::to_string(static_cast<int>(segSeconds + 0.999)) + "\n#EXT-X-MEDIA-SEQUENCE:" +
                       std::to_string(first) + "\n#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(first / count) + "\n";
    for (long long n = first; n <= newest; ++n) {
        if (n % count == 0 && n != first)
            m3u8 += "#EXT-X-DISCONTINUITY\n";
        char dur[32];
        snprintf(dur, sizeof dur, "%.3f", clip.hls[static_cast<size_t>(n % count)].seconds);
        m3u8 += std::string("#EXTINF:") + dur + ",\nseg_" + std::to_string(n) + ".ts\n";
    }
    return m3u8;
}

} // namespace

void addLiveRoutes(httplib::Server& server, ServiceContext& ctx) {
    server.Get("/video_pc_client/program_list",
               [&ctx](const httplib::Request& req, httplib::Response& res) { programmeList(req, res, ctx); });
    server.Get("/sports_all/client_api", [&ctx](const httplib::Request& req, httplib::Response& res) { sportsCasts(req, res, ctx); });
    server.Get("/client4/port/get_m3u8.json", [&ctx](const httplib::Request& req, httplib::Response& res) {
        long long rid = std::atoll(req.get_param_value("rid").c_str());
        if (rid <= 0) {
            ctx.answerJson(req, res, {{"result", 0}, {"msg", "no such room"}});
            return;
        }
        std::string address = liveUrl(ctx.base(req), static_cast<int>(rid));
        // The ended room answers through the live proxy, whose addresses
        // carry the broadcast's end (seconds since 1970) in their query.
        if (rid == ENDED_ROOM)
            address = ctx.base(req) + "/live/" + std::to_string(rid) + "/live_proxy_dll?end=" +
                      std::to_string(todayMidnight());
        ctx.answerJson(req, res, {{"result", 1}, {"rid", rid}, {"ios", address}});
    });
    server.Get(R"(/live/(\d+)/(index\.m3u8|live_proxy_dll))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const MediaClip& clip = ctx.media.clipFor(std::atoll(std::string(req.matches[1]).c_str()));
        ctx.answerText(req, res, livePlaylist(clip), "application/vnd.apple.mpegurl");
    });
    server.Get(R"(/live/(\d+)/seg_(\d+)\.ts)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const MediaClip& clip = ctx.media.clipFor(std::atoll(std::string(req.matches[1]).c_str()));
        long long n = std::atoll(std::string(req.matches[2]).c_str());
        const auto& seg = clip.hls[static_cast<size_t>(n % static_cast<long long>(clip.hls.size()))];
        ctx.answerFile(req, res, ctx.media.path(seg.file), "video/mp2t");
    });
}
