// Media answers: part lists (XML) of a video, the generated media files with
// byte ranges, ".hlv" FLV parts with server-side seeking ("?start=BYTE"),
// pictures, subtitles, uploaded clips, and ready-made demo playlists.
//
//   /playurl/v_play?app_key=..&vid=N   part list of video N
//   /media/<clip>/<file>               a generated file; ".hlv" serves the ".flv"
//   /media/<clip>/parts.m3u8           the two FLV parts as a server-seek playlist
//   /media/demo.m3u8                   every clip's segments, one after another
//   /img/<kind><id>_<size>.jpg         a still of the clip of item <id>
//   /stream/[<scid>].mp4               an uploaded clip
//   /interface/movie/openapi/getVideo.php?sid=N  short detail of episode N
//   /v_play_ipad.php?vid=N             redirect to the clip of video N
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/demo-service/ServiceContext.h"

namespace {

const char PART_LIST_APP_KEY[] = "9057261402";
// Bytes of an FLV file before its first tag: the 9-byte header and the
// 4-byte size of the (absent) previous tag.
const size_t FLV_PREAMBLE = 13;

std::string contentTypeOf(const std::string& file) {
    auto ends = [&](const char* ext) {
        size_t n = strlen(ext);
        return file.size() >= n && file.compare(file.size() - n, n, ext) == 0;
    };
    if (ends(".m3u8"))
        return "application/vnd.apple.mpegurl";
    if (ends(".ts"))
        return "video/mp2t";
    if (ends(".flv") || ends(".hlv"))
        return "video/x-flv";
    if (ends(".mp4"))
        return "video/mp4";
    if (ends(".jpg"))
        return "image/jpeg";
    if (ends(".srt"))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool safeName(const std::string& s) {
    if (s.empty() || s.find("..") != std::string::npos || s[0] == '/')
        return false;
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' || c == '-'))
            return false;
    return true;
}

std::string readFile(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FlvTag {
    size_t start = 0; // offset of the tag header
    size_t end = 0;   // offset after its trailing previous-tag size
    int type = 0;     // 8 audio, 9 video, 18 script
    bool codecConfig = false; // AVC or AAC sequence header
};

// The tags of an FLV file, in order; a truncated last tag is left out.
std::vector<FlvTag> flvTags(const std::string& flv) {
    std::vector<FlvTag> tags;
    if (flv.size() < FLV_PREAMBLE || flv.compare(0, 3, "FLV") != 0)
        return tags;
    auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(flv[i])); };
    size_t pos = (byte(5) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8)) + 4;
    while (pos + 11 <= flv.size()) {
        FlvTag t;
        t.start = pos;
        t.type = static_cast<int>(byte(pos) & 0x1f);
        size_t size = byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
        t.end = pos + 11 + size + 4;
        if (t.end > flv.size())
            break;
        if (size >= 2) {
            size_t d = pos + 11;
            t.codecConfig = (t.type == 9 && (byte(d) & 0x0f) == 7 && byte(d + 1) == 0) ||
                            (t.type == 8 && (byte(d) >> 4) == 10 && byte(d + 1) == 0);
        }
        tags.push_back(t);
        pos = t.end;
    }
    return tags;
}

// Serves an FLV part. With "start=BYTE" the answer is the FLV header
// followed by the tags from that position (snapped back to the tag that
// holds it), which is how the portal's servers seek for a player. The
// codec configuration tags of the file's start go in front of them, without
// which no decoder can start in the middle of the stream.
void serveHlv(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx, const std::string& path) {
    if (!req.has_param("start")) {
        ctx.answerFile(req, res, path, "video/x-flv");
        return;
    }
    bool ok = false;
    std::string flv = readFile(path, &ok);
    if (!ok) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    long long start = std::atoll(req.get_param_value("start").c_str());
    auto tags = flvTags(flv);
    if (start < 0 || tags.empty() || static_cast<size_t>(start) >= flv.size()) {
        res.status = 416;
        res.set_content("start position outside the file\n", "text/plain");
        return;
    }
    if (static_cast<size_t>(start) <= tags.front().start) {
        ctx.answerText(req, res, flv, "video/x-flv");
        return;
    }
    size_t from = tags.front().start;
    for (const auto& t : tags)
        if (t.start <= static_cast<size_t>(start))
            from = t.start;
    std::string body = flv.substr(0, tags.front().start); // header + previous tag size 0
    for (const auto& t : tags)
        if (t.codecConfig && t.start < from)
            body.append(flv, t.start, t.end - t.start);
    body.append(flv, from, std::string::npos);
    ctx.answerText(req, res, body, "video/x-flv");
}

void mediaFile(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    const std::string clip = req.matches[1], file = req.matches[2];
    if (!safeName(clip + "/" + file)) {
        res.status = 404;
        return;
    }
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".hlv") == 0) {
        serveHlv(req, res, ctx, ctx.media.path(clip + "/" + file.substr(0, file.size() - 4) + ".flv"));
        return;
    }
    ctx.answerFile(req, res, ctx.media.path(clip + "/" + file), contentTypeOf(file));
}

std::string partsPlaylist(const std::string& base, const MediaClip& clip) {
    std::string m3u8 = "#EXTM3U\n#EXT-KAVO-SEEKMODE:vexahlv\n";
    for (const auto& p : clip.parts) {
        std::string hlv = p.file.substr(0, p.file.size() - 4) + ".hlv";
        m3u8 += "#EXTINF:" + std::to_string(static_cast<int>(p.seconds)) + ",\n" + base + "/media/" + hlv + "\n";
    }
    return m3u8 + "#EXT-X-ENDLIST\n";
}

// Absolute addresses, so that a client that keeps only a local copy of the
// playlist still finds the segments.
std::string demoPlaylist(const std::string& base, const MediaLibrary& media) {
    std::string m3u8 = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    bool first = true;
    for (const auto& clip : media.clips()) {
        if (!first)
            m3u8 += "#EXT-X-DISCONTINUITY\n";
        first = false;
        for (const auto& s : clip.hls) {
            char dur[32];
            snprintf(dur, sizeof dur, "%.3f", s.seconds);
            m3u8 += std::string("#EXTINF:") + dur + ",\n" + base + "/media/" + s.file + "\n";
        }
    }
    return m3u8 + "#EXT-X-ENDLIST\n";
}

void partList(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    long long vid = std::atoll(req.get_param_value("vid").c_str());
    if (req.get_param_value("app_key") != PART_LIST_APP_KEY || vid <= 0) {
        ctx.answerText(req, res,
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<video><result>error</result>"
                       "<message>bad app_key or vid</message></video>\n",
                       "text/xml; charset=utf-8");
        return;
    }
    const std::string base = ctx.base(req);
    const MediaClip& clip = ctx.media.clipFor(vid);
    struct Part {
        std::string url;
        long long ms;
    };
    std::vector<Part> parts;
    // Most videos come as two FLV parts that the player seeks on the server;
    // every fourth as one MP4.
    if (vid % 4 == 3) {
        parts.push_back({base + "/media/" + clip.name + "/clip.mp4", static_cast<long long>(clip.seconds * 1000)});
    } else {
        for (const auto& p : clip.parts)
            parts.push_back({base + "/media/" + p.file.substr(0, p.file.size() - 4) + ".hlv",
                             static_cast<long long>(p.seconds * 1000)});
    }
    long long total = 0;
    for (const auto& p : parts)
        total += p.ms;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<video>\n<result>suee</result>\n<timelength>" +
                      std::to_string(total) + "</timelength>\n<vid>" + std::to_string(vid) + "</vid>\n";
    int order = 0;
    for (const auto& p : parts)
        xml += "<durl>\n<order>" + std::to_string(++order) + "</order>\n<length>" + std::to_string(p.ms) +
               "</length>\n<url><![CDATA[" + p.url + "]]></url>\n</durl>\n";
    xml += "</video>\n";
    ctx.answerText(req, res, xml, "text/xml; charset=utf-8");
}

void picture(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
    long long id = std::atoll(std::string(req.matches[1]).c_str());
    const std::string size = req.matches[2];
    const char* file = "landscape.jpg";
    if (size == "120160")
        file = "portrait.jpg";
    else if (size == "2" || size == "400300")
        file = "large.jpg";
    ctx.answerFile(req, res, ctx.media.path(ctx.media.clipFor(id).name + "/" + file), "image/jpeg");
}

void redirectToClip(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx, long long id) {
    res.status = 302;
    res.set_header("Location", ctx.base(req) + "/media/" + ctx.media.clipFor(id).name + "/clip.mp4");
    res.set_content("", "text/plain");
}

} // namespace

void addMediaRoutes(httplib::Server& server, ServiceContext& ctx) {
    server.Get("/playurl/v_play", [&ctx](const httplib::Request& req, httplib::Response& res) { partList(req, res, ctx); });
    server.Get("/media/demo.m3u8", [&ctx](const httplib::Request& req, httplib::Response& res) {
        ctx.answerText(req, res, demoPlaylist(ctx.base(req), ctx.media), "application/vnd.apple.mpegurl");
    });
    server.Get(R"(/media/([a-z]+)/parts\.m3u8)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        for (const auto& clip : ctx.media.clips()) {
            if (clip.name == req.matches[1]) {
                ctx.answerText(req, res, partsPlaylist(ctx.base(req), clip), "application/vnd.apple.mpegurl");
                return;
            }
        }
        res.status = 404;
    });
    server.Get(R"(/media/([a-z]+)/(.+))", [&ctx](const httplib::Request& req, httplib::Response& res) { mediaFile(req, res, ctx); });
    server.Get(R"(/img/[a-z](\d+)_(\w+)\.jpg)", [&ctx](const httplib::Request& req, httplib::Response& res) { picture(req, res, ctx); });
    server.Get(R"(/img/avatar(\d+)\.jpg)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        long long id = std::atoll(std::string(req.matches[1]).c_str());
        ctx.answerFile(req, res, ctx.media.path(ctx.media.clipFor(id).name + "/portrait.jpg"), "image/jpeg");
    });
    server.Get(R"(/stream/(.+)\.mp4)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string scid = req.matches[1];
        long long id = static_cast<long long>(std::hash<std::string>{}(scid) % 1000);
        ctx.answerFile(req, res, ctx.media.path(ctx.media.clipFor(id).name + "/clip.mp4"), "video/mp4");
    });
    server.Get("/v_play_ipad.php", [&ctx](const httplib::Request& req, httplib::Response& res) {
        redirectToClip(req, res, ctx, std::atoll(req.get_param_value("vid").c_str()));
    });
    // An editorial programme's play address names one episode; the answer is
    // that episode's short detail, whose video id leads to its part list.
    server.Get("/interface/movie/openapi/getVideo.php", [&ctx](const httplib::Request& req, httplib::Response& res) {
        long long sid = std::atoll(req.get_param_value("sid").c_str());
        const Programme* p = sid > 100 ? ctx.catalogue.programmeById(static_cast<int>(sid / 100)) : nullptr;
        long long episode = sid % 100;
        if (!p || episode < 1 || episode > p->episodes) {
            ctx.answerJson(req, res, {{"result", 0}, {"msg", "no such video"}});
            return;
        }
        ctx.answerJson(req, res, {{"data", {{"sd_vid", std::to_string(sid)}, {"name", p->name}}}});
    });
}
