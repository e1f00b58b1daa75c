// Streams as real packagers and servers make them, played with vexa-play and
// downloaded with vexa-download. HLS as ffmpeg's own muxer writes it
// (relative addresses, fractional durations, byte ranges, AES-128, fMP4) is
// played online, downloaded, then played from the kept folder with the
// server gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/download/job_desc.h"

#include "engine/pipeline/player_core.h"
#include "tests/engine/download/download_test_util.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"
#include "tests/support/tls_server.h"

namespace {

struct ToolResult {
    int status = -1;
    std::string out;
};

ToolResult RunTool(const std::string& tool, const std::string& args)
{
    TempDir logs;
    std::string out = logs.file("out.txt");
    int status = RunCommand("SDL_AUDIODRIVER=dummy timeout 60 " + std::string(VEXA_TOOLS_DIR) + "/" + tool + "/" +
                            tool + " " + args + " > '" + out + "' 2>&1");
    return {status, ReadFileBytes(out)};
}

struct Summary {
    int pictures = -1;  // shown, or skipped as late: a loaded machine skips some
    double position = -1, duration = -1;
};

// The first position reported (ms) after the last finished seek; -1 when none.
int64_t PositionAfterSeek(const std::string& out)
{
    int64_t position = -1;
    size_t at = 0;
    while ((at = out.find("event ", at)) != std::string::npos) {
        int code = 0;
        long long arg = 0;
        if ((at == 0 || out[at - 1] == '\n') && sscanf(out.c_str() + at, "event %d %lld", &code, &arg) == 2) {
            if (code == FFP_EVENT_SEEK && arg == 0)
                position = -2;
            else if (code == FFP_EVENT_POSITION && position == -2)
                position = arg;
        }
        at += 6;
    }
    return position;
}

Summary SummaryOf(const std::string& out)
{
    Summary summary;
    size_t at = out.find("summary frames=");
    int shown = 0, skipped = 0;
    double lateness = 0;
    if (at != std::string::npos &&
        sscanf(out.c_str() + at, "summary frames=%d skipped=%d max_lateness_ms=%lf position=%lf duration=%lf", &shown,
               &skipped, &lateness, &summary.position, &summary.duration) == 5)
        summary.pictures = shown + skipped;
    return summary;
}

// The bytes each part of a media playlist stands for, as a reader of the
// playlist file itself sees them: whole files, or "#EXT-X-BYTERANGE" slices.
// `map` receives the initialisation section ("#EXT-X-MAP"), empty when none.
std::vector<std::string> PartBytes(const std::string& playlist, std::string* map = nullptr)
{
    std::string folder = playlist.substr(0, playlist.rfind('/') + 1);
    std::vector<std::string> parts;
    std::string text = ReadFileBytes(playlist);
    long long length = -1, start = 0, next = 0;
    size_t at = 0;
    if (map)
        map->clear();
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.rfind("#EXT-X-MAP:URI=\"", 0) == 0 && map) {
            size_t close = line.find('"', 16);
            *map = ReadFileBytes(folder + line.substr(16, close - 16));
            long long map_length = 0, map_start = 0;
            size_t range = line.find("BYTERANGE=\"");
            if (range != std::string::npos && sscanf(line.c_str() + range + 11, "%lld@%lld", &map_length, &map_start) == 2)
                *map = map->substr(size_t(map_start), size_t(map_length));
        } else if (line.rfind("#EXT-X-BYTERANGE:", 0) == 0) {
            start = next;
            sscanf(line.c_str() + 17, "%lld@%lld", &length, &start);
        } else if (!line.empty() && line[0] != '#') {
            std::string bytes = ReadFileBytes(folder + line);
            if (length >= 0) {
                bytes = bytes.substr(size_t(start), size_t(length));
                next = start + length;
            }
            parts.push_back(bytes);
            length = -1;
        }
    }
    return parts;
}

TEST(HlsStreams, PlayDownloadAndReplayOffline)
{
    // 4.5 s of video at 10 fps cut into 1.5 s parts: "#EXTINF:1.500000,"
    // three times, which whole seconds would read as 3 s.
    TempDir web;
    const std::string video = "-f lavfi -i testsrc2=size=160x120:rate=10 -t 4.5 -c:v libx264 -preset ultrafast -g 3 "
                              "-f hls -hls_time 1.5 -hls_list_size 0 -hls_playlist_type vod ";
    ASSERT_EQ(RunCommand("mkdir -p '" + web.file("a") + "' '" + web.file("single") + "'"), 0);
    ASSERT_TRUE(RunFfmpeg(video + "-hls_segment_filename '" + web.file("a/seg%03d.ts") + "' '" +
                          web.file("a/list.m3u8") + "'"));
    ASSERT_NE(ReadFileBytes(web.file("a/list.m3u8")).find("#EXTINF:1.5"), std::string::npos);
    WriteFileBytes(web.file("master.m3u8"), "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000\na/list.m3u8\n");
    // One file, each part a byte range of it.
    ASSERT_TRUE(RunFfmpeg(video + "-hls_flags single_file '" + web.file("single/list.m3u8") + "'"));
    ASSERT_NE(ReadFileBytes(web.file("single/list.m3u8")).find("#EXT-X-BYTERANGE:"), std::string::npos);
    // AES-128 with the key beside the parts: with an IV in the tag, and
    // without one (the part's sequence number is the vector).
    for (const char* folder : {"aes", "aes_noiv"}) {
        const std::string dir = web.file(folder);
        ASSERT_EQ(RunCommand("mkdir -p '" + dir + "'"), 0);
        WriteFileBytes(dir + "/key.bin", "0123456789abcdef");
        std::string info = "key.bin\n" + dir + "/key.bin\n";
        if (std::string(folder) == "aes")
            info += "00112233445566778899aabbccddeeff\n";
        WriteFileBytes(dir + "/key.info", info);
        ASSERT_TRUE(RunFfmpeg(video + "-hls_key_info_file '" + dir + "/key.info' -hls_segment_filename '" + dir +
                              "/seg%d.ts' '" + dir + "/list.m3u8'"));
    }
    ASSERT_NE(ReadFileBytes(web.file("aes/list.m3u8")).find("IV=0x"), std::string::npos);
    // ffmpeg writes the sequence number as the IV when given none: the
    // attribute goes, as other packagers leave it out.
    std::string noiv = ReadFileBytes(web.file("aes_noiv/list.m3u8"));
    for (size_t at = noiv.find(",IV=0x"); at != std::string::npos; at = noiv.find(",IV=0x"))
        noiv.erase(at, 6 + 32);
    WriteFileBytes(web.file("aes_noiv/list.m3u8"), noiv);
    ASSERT_EQ(noiv.find("IV="), std::string::npos);
    // Fragmented MP4 parts behind an initialisation section: in files of
    // their own, and as byte ranges of one file, the section included.
    ASSERT_EQ(RunCommand("mkdir -p '" + web.file("fmp4") + "' '" + web.file("fmp4_single") + "'"), 0);
    ASSERT_TRUE(RunFfmpeg(video + "-hls_segment_type fmp4 -hls_segment_filename '" + web.file("fmp4/seg%d.m4s") +
                          "' '" + web.file("fmp4/list.m3u8") + "'"));
    ASSERT_NE(ReadFileBytes(web.file("fmp4/list.m3u8")).find("#EXT-X-MAP:URI=\"init.mp4\""), std::string::npos);
    ASSERT_TRUE(RunFfmpeg(video + "-hls_segment_type fmp4 -hls_flags single_file '" +
                          web.file("fmp4_single/list.m3u8") + "'"));
    ASSERT_NE(ReadFileBytes(web.file("fmp4_single/list.m3u8")).find(",BYTERANGE=\""), std::string::npos);

    struct Case {
        const char* name;
        const char* target;
        const char* playlist;  // the media playlist in `web`
        bool ranges = true;    // the server answers Range requests
    };
    const Case kCases[] = {
        {"relative parts", "/a/list.m3u8", "a/list.m3u8"},
        {"a signed address with / in its query", "/a/list.m3u8?sig=ab/cd==&e=1", "a/list.m3u8"},
        {"a master with a relative variant", "/master.m3u8", "a/list.m3u8"},
        {"byte ranges of one file", "/single/list.m3u8", "single/list.m3u8"},
        {"byte ranges from a server without ranges", "/single/list.m3u8", "single/list.m3u8", false},
        {"AES-128 with an IV", "/aes/list.m3u8", "aes/list.m3u8"},
        {"AES-128 without an IV", "/aes_noiv/list.m3u8", "aes_noiv/list.m3u8"},
        {"fMP4 parts", "/fmp4/list.m3u8", "fmp4/list.m3u8"},
        {"fMP4 byte ranges of one file", "/fmp4_single/list.m3u8", "fmp4_single/list.m3u8"},
        {"fMP4 byte ranges from a server without ranges", "/fmp4_single/list.m3u8", "fmp4_single/list.m3u8", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_unique<RangeFileServer>(web.path());
        server->SetRangesEnabled(c.ranges);
        const std::string url = "'" + server->url(c.target) + "'";

        ToolResult online = RunTool("vexa-play", "--headless " + url);
        EXPECT_EQ(online.status, 0) << online.out;
        Summary played = SummaryOf(online.out);
        EXPECT_NEAR(played.pictures, 45, 6) << online.out;
        EXPECT_NEAR(played.position, 4.5, 0.3) << online.out;
        EXPECT_EQ(played.duration, 4) << online.out;  // whole seconds of 4500 ms

        // A seek into the last part shows its pictures, then plays to the end.
        ToolResult seek = RunTool("vexa-play", "--headless --seek-at 0.5:3.2 " + url);
        EXPECT_EQ(seek.status, 0) << seek.out;
        EXPECT_NEAR(PositionAfterSeek(seek.out), 3200, 400) << seek.out;
        EXPECT_NEAR(SummaryOf(seek.out).pictures, 18, 6) << seek.out;

        TempDir kept;
        ToolResult download = RunTool("vexa-download", "--quiet " + url + " '" + kept.path() + "'");
        EXPECT_EQ(download.status, 0) << download.out;
        std::string map;
        std::vector<std::string> parts = PartBytes(web.file(c.playlist), &map);
        ASSERT_EQ(parts.size(), 3u);
        // The initialisation section stays with the parts, for offline play.
        if (!map.empty()) {
            EXPECT_TRUE(ReadFileBytes(kept.file("0.map")) == map) << ReadFileBytes(kept.file("0.map")).size();
        }
        for (size_t i = 0; i < parts.size(); i++) {
            ItemFile item = ReadItemFile(kept.file(std::to_string(i) + ".mav"));
            EXPECT_TRUE(item.trusted && item.header.complete) << i;
            EXPECT_TRUE(item.data == parts[i]) << i << ": " << item.data.size() << " bytes, not " << parts[i].size();
        }
        // The key stays with the parts, for offline play.
        const std::string folder = std::string(c.playlist).substr(0, std::string(c.playlist).rfind('/'));
        if (ReadFileBytes(web.file(c.playlist)).find("#EXT-X-KEY:") != std::string::npos) {
            EXPECT_EQ(ReadFileBytes(kept.file("0.key")), ReadFileBytes(web.file(folder + "/key.bin")));
        }

        server.reset();
        ToolResult offline = RunTool("vexa-play", "--headless '" + kept.file("1.m3u8") + "'");
        EXPECT_EQ(offline.status, 0) << offline.out;
        Summary replayed = SummaryOf(offline.out);
        EXPECT_NEAR(replayed.pictures, 45, 6) << offline.out;
        EXPECT_NEAR(replayed.position, 4.5, 0.3) << offline.out;
        EXPECT_EQ(replayed.duration, played.duration) << offline.out;
    }
}

// Publishes a live playlist the way a packager does while it encodes: a
// sliding window of `window` one-second parts of `folder` ("seg<n>.ts"), one
// more a second, the playlist replaced whole each time, with an end of list
// after part `parts` - 1 unless `endless`. Joined by the destructor.
class LiveWriter {
public:
    LiveWriter(std::string folder, int parts, int window, int first = 0, bool endless = false,
               std::string extension = "ts", std::string header = "")
        : _folder(std::move(folder)), _parts(parts), _window(window), _extension(std::move(extension)),
          _header(std::move(header))
    {
        int last = first + window - 1;
        Publish(first, last, false);
        _thread = std::thread([this, last, endless]() mutable {
            while (last < _parts - 1 && !_quit.load()) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                last++;
                Publish(std::max(0, last - _window + 1), last, !endless && last == _parts - 1);
            }
        });
    }
    ~LiveWriter()
    {
        _quit = true;
        _thread.join();
    }

private:
    void Publish(int first, int last, bool end)
    {
        std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                           std::to_string(first) + "\n" + _header;
        for (int i = first; i <= last; i++)
            text += "#EXTINF:1.000000,\nseg" + std::to_string(i) + "." + _extension + "\n";
        if (end)
            text += "#EXT-X-ENDLIST\n";
        WriteFileBytes(_folder + "/live.tmp", text);
        rename((_folder + "/live.tmp").c_str(), (_folder + "/live.m3u8").c_str());
    }

    const std::string _folder;
    const int _parts, _window;
    const std::string _extension, _header;
    std::atomic<bool> _quit{false};
    std::thread _thread;
};

// Whether every item file of `kept` up to `parts` holds the part of `web`.
void ExpectKeptParts(const std::string& kept, const std::string& web, int parts, const std::string& extension = "ts")
{
    for (int i = 0; i < parts; i++) {
        ItemFile item = ReadItemFile(kept + "/" + std::to_string(i) + ".mav");
        EXPECT_TRUE(item.trusted && item.header.complete) << i;
        EXPECT_TRUE(item.data == ReadFileBytes(web + "/seg" + std::to_string(i) + "." + extension)) << i;
    }
}

TEST(LiveStreams, GrowingPlaylistPlaysAndRecordsToItsEnd)
{
    // Eight one-second parts published three at a time: the first reading
    // of the playlist holds three seconds, the stream eight.
    struct Case {
        const char* name;
        const char* type;
        const char* extension;
        const char* header;
    };
    const Case kCases[] = {
        {"MPEG-TS", "mpegts", "ts", ""},
        {"fMP4", "fmp4", "m4s", "#EXT-X-MAP:URI=\"init.mp4\"\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir web;
        ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 8 -c:v libx264 -preset ultrafast -g 5 "
                              "-f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod -hls_segment_type " +
                              std::string(c.type) + " -hls_segment_filename '" +
                              web.file(std::string("seg%d.") + c.extension) + "' '" + web.file("vod.m3u8") + "'"));
        auto server = std::make_unique<RangeFileServer>(web.path());
        const std::string url = "'" + server->url("/live.m3u8") + "'";
        auto publish = [&](bool endless = false) {
            return std::make_unique<LiveWriter>(web.path(), 8, 3, 0, endless, c.extension, c.header);
        };
        {
            auto live = publish();
            ToolResult played = RunTool("vexa-play", "--headless " + url);
            EXPECT_EQ(played.status, 0) << played.out;
            EXPECT_NEAR(SummaryOf(played.out).pictures, 80, 8) << played.out;
            EXPECT_NEAR(SummaryOf(played.out).position, 8, 0.3) << played.out;
            EXPECT_EQ(SummaryOf(played.out).duration, 8) << played.out;
        }
        {
            // A seek into what the first reading held, then on to the end.
            auto live = publish();
            ToolResult seek = RunTool("vexa-play", "--headless --seek-at 0.5:2.2 " + url);
            EXPECT_EQ(seek.status, 0) << seek.out;
            EXPECT_NEAR(PositionAfterSeek(seek.out), 2200, 400) << seek.out;
            EXPECT_NEAR(SummaryOf(seek.out).position, 8, 0.3) << seek.out;
        }
        TempDir kept;
        {
            auto live = publish();
            ToolResult download = RunTool("vexa-download", "--quiet " + url + " '" + kept.path() + "'");
            EXPECT_EQ(download.status, 0) << download.out;
        }
        ExpectKeptParts(kept.path(), web.path(), 8, c.extension);
        EXPECT_NE(ReadFileBytes(kept.file("1.m3u8")).find("#EXT-X-ENDLIST"), std::string::npos);
        if (*c.header) {
            EXPECT_TRUE(ReadFileBytes(kept.file("0.map")) == ReadFileBytes(web.file("init.mp4")));
        }

        // A recording stopped half-way is a playlist of what it holds: played
        // with the stream gone, it plays that and ends, reloads failing.
        TempDir stopped;
        {
            auto live = publish(true);
            EXPECT_EQ(RunCommand("timeout -s INT 3.5 " + std::string(VEXA_TOOLS_DIR) +
                                 "/vexa-download/vexa-download --quiet " + url + " '" + stopped.path() + "'"),
                      124);
        }
        const std::string list = ReadFileBytes(stopped.file("1.m3u8"));
        int recorded = 0;
        for (size_t at = list.find("#EXTINF"); at != std::string::npos; at = list.find("#EXTINF", at + 1))
            recorded++;
        EXPECT_GE(recorded, 5) << list;
        EXPECT_EQ(list.find("#EXT-X-ENDLIST"), std::string::npos) << list;

        server.reset();
        ToolResult offline = RunTool("vexa-play", "--headless '" + kept.file("1.m3u8") + "'");
        EXPECT_EQ(offline.status, 0) << offline.out;
        EXPECT_NEAR(SummaryOf(offline.out).pictures, 80, 8) << offline.out;
        EXPECT_NEAR(SummaryOf(offline.out).position, 8, 0.3) << offline.out;

        ToolResult cut = RunTool("vexa-play", "--headless '" + stopped.file("1.m3u8") + "'");
        EXPECT_EQ(cut.status, 0) << cut.out;
        EXPECT_NEAR(SummaryOf(cut.out).position, recorded, 0.3) << cut.out;
    }
}

TEST(LiveStreams, FolderKeptBeforeResumesWithItsParts)
{
    // A folder an earlier version kept of a live stream: three parts, a
    // playlist copy without an end of list, a desc of three entries. The
    // stream has gone on since (its window starts at part 2): the parts kept
    // stay, the new ones follow, nothing is fetched twice.
    TempDir web;
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 6 -c:v libx264 -preset ultrafast -g 5 "
                          "-f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                          web.file("seg%d.ts") + "' '" + web.file("vod.m3u8") + "'"));
    std::string first3 = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 3; i++)
        first3 += "#EXTINF:1.000000,\nseg" + std::to_string(i) + ".ts\n";
    WriteFileBytes(web.file("old.m3u8"), first3 + "#EXT-X-ENDLIST\n");
    RangeFileServer server(web.path());
    TempDir kept;
    ASSERT_EQ(RunTool("vexa-download", "--quiet '" + server.url("/old.m3u8") + "' '" + kept.path() + "'").status, 0);
    // As the earlier version left it.
    std::string copy = ReadFileBytes(kept.file("1.m3u8"));
    copy.erase(copy.find("#EXT-X-ENDLIST"), strlen("#EXT-X-ENDLIST"));
    WriteFileBytes(kept.file("1.m3u8"), copy);
    WriteFileBytes(kept.file("desc"), job_desc_encode(server.url("/live.m3u8"), 3, {}));
    server.ClearLog();

    LiveWriter live(web.path(), 6, 3, 2);
    ToolResult resumed = RunTool("vexa-download", "--quiet '" + server.url("/live.m3u8") + "' '" + kept.path() + "'");
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    ExpectKeptParts(kept.path(), web.path(), 6);
    for (const RangeFileServer::LogEntry& entry : server.log())
        EXPECT_TRUE(entry.target.find("/seg0.ts") == std::string::npos &&
                    entry.target.find("/seg1.ts") == std::string::npos &&
                    entry.target.find("/seg2.ts") == std::string::npos)
            << entry.target;
}

TEST(HlsStreams, VariantsChosenByHeightOrBandwidth)
{
    // Three variants told apart by their length as well as their size: the
    // one played or kept shows in the position reached and in the bytes.
    TempDir web;
    struct Variant {
        const char* name;
        const char* size;
        int seconds;
        const char* inf;
    };
    const Variant kVariants[] = {
        {"mid", "320x240", 3, "BANDWIDTH=400000,RESOLUTION=320x240,CODECS=\"avc1.42c00d\""},
        {"low", "160x120", 2, "BANDWIDTH=200000,RESOLUTION=160x120,CODECS=\"avc1.42c00b\""},
        {"high", "640x360", 4, "BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.42c01e\""},
    };
    std::string master = "#EXTM3U\n";
    for (const Variant& v : kVariants) {
        ASSERT_EQ(RunCommand("mkdir -p '" + web.file(v.name) + "'"), 0);
        ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=" + std::string(v.size) + ":rate=10 -t " +
                              std::to_string(v.seconds) + " -c:v libx264 -preset ultrafast -g 5 -f hls -hls_time 1 "
                              "-hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                              web.file(std::string(v.name) + "/seg%d.ts") + "' '" +
                              web.file(std::string(v.name) + "/list.m3u8") + "'"));
        master += "#EXT-X-STREAM-INF:" + std::string(v.inf) + "\n" + v.name + "/list.m3u8\n";
    }
    WriteFileBytes(web.file("master.m3u8"), master);
    RangeFileServer server(web.path());
    const std::string url = "'" + server.url("/master.m3u8") + "'";

    for (const char* tool : {"vexa-play", "vexa-download"}) {
        SCOPED_TRACE(tool);
        ToolResult listed = RunTool(tool, "--list-variants " + url);
        EXPECT_EQ(listed.status, 0) << listed.out;
        EXPECT_EQ(listed.out, "400000 320x240 avc1.42c00d " + server.url("/mid/list.m3u8") + "\n" +
                                  "200000 160x120 avc1.42c00b " + server.url("/low/list.m3u8") + "\n" +
                                  "800000 640x360 avc1.42c01e " + server.url("/high/list.m3u8") + "\n");
    }

    struct Case {
        const char* name;
        const char* options;
        int variant;  // index in kVariants
    };
    const Case kCases[] = {
        {"no choice: the first", "", 0},
        {"up to 360 lines", "--max-height 360 ", 2},
        {"up to 240 lines", "--max-height 240 ", 0},
        {"up to 300 kbit/s", "--bandwidth 300000 ", 1},
        {"nothing fits: the lowest", "--max-height 100 ", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Variant& v = kVariants[c.variant];
        ToolResult played = RunTool("vexa-play", "--headless " + std::string(c.options) + url);
        EXPECT_EQ(played.status, 0) << played.out;
        EXPECT_NEAR(SummaryOf(played.out).position, v.seconds, 0.3) << played.out;

        TempDir kept;
        ToolResult download = RunTool("vexa-download", "--quiet " + std::string(c.options) + url + " '" + kept.path() + "'");
        EXPECT_EQ(download.status, 0) << download.out;
        for (int i = 0; i < v.seconds; i++) {
            ItemFile item = ReadItemFile(kept.file(std::to_string(i) + ".mav"));
            EXPECT_TRUE(item.trusted && item.header.complete) << i;
            EXPECT_TRUE(item.data == ReadFileBytes(web.file(std::string(v.name) + "/seg" + std::to_string(i) + ".ts")))
                << i;
        }
        // The kept folder plays the variant it holds, whatever the choice.
        ToolResult offline = RunTool("vexa-play", "--headless '" + kept.file("1.m3u8") + "'");
        EXPECT_EQ(offline.status, 0) << offline.out;
        EXPECT_NEAR(SummaryOf(offline.out).position, v.seconds, 0.3) << offline.out;
    }
}

TEST(HlsStreams, EncryptionThatCannotBeReadFails)
{
    // Refused, or failed on the missing key: never played as noise, never
    // left waiting, never kept as a finished download.
    TempDir web;
    WriteFileBytes(web.file("key.bin"), "0123456789abcdef");
    WriteFileBytes(web.file("key.info"), "key.bin\n" + web.file("key.bin") + "\n");
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -c:v libx264 -preset ultrafast -g 5 -f hls "
                          "-hls_time 1 -hls_list_size 0 -hls_playlist_type vod -hls_key_info_file '" +
                          web.file("key.info") + "' -hls_segment_filename '" + web.file("seg%d.ts") + "' '" +
                          web.file("list.m3u8") + "'"));
    const std::string list = ReadFileBytes(web.file("list.m3u8"));
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = list;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    WriteFileBytes(web.file("sample.m3u8"), with("METHOD=AES-128", "METHOD=SAMPLE-AES"));
    WriteFileBytes(web.file("unknown.m3u8"), with("METHOD=AES-128", "METHOD=AES-256-CTR"));
    WriteFileBytes(web.file("lost.m3u8"), with("key.bin", "gone.bin"));

    struct Case {
        const char* name;
        const char* target;
        int download_status;  // 1: refused at once; 2: the job gave up
    };
    const Case kCases[] = {
        {"SAMPLE-AES", "/sample.m3u8", 1},
        {"an unknown method", "/unknown.m3u8", 1},
        {"a key the server does not have", "/lost.m3u8", 2},
    };
    RangeFileServer server(web.path());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string url = "'" + server.url(c.target) + "'";
        ToolResult play = RunTool("vexa-play", "--headless " + url);
        EXPECT_EQ(play.status, 1) << play.out;
        EXPECT_NE(play.out.find("event 305 0\n"), std::string::npos) << play.out;
        EXPECT_EQ(play.out.find("event 304 0\n"), std::string::npos) << play.out;
        TempDir kept;
        ToolResult download = RunTool("vexa-download", "--quiet " + url + " '" + kept.path() + "'");
        EXPECT_EQ(download.status, c.download_status) << download.out;
    }
}

TEST(HlsStreams, FragmentsWithoutTheirSectionFail)
{
    // Fragments without the section that makes them readable: failed,
    // never played as nothing, never kept as a finished download.
    TempDir web;
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -c:v libx264 -preset ultrafast -g 5 -f hls "
                          "-hls_time 1 -hls_list_size 0 -hls_playlist_type vod -hls_segment_type fmp4 "
                          "-hls_segment_filename '" + web.file("seg%d.m4s") + "' '" + web.file("list.m3u8") + "'"));
    ASSERT_EQ(unlink(web.file("init.mp4").c_str()), 0);
    RangeFileServer server(web.path());
    const std::string url = "'" + server.url("/list.m3u8") + "'";
    ToolResult play = RunTool("vexa-play", "--headless " + url);
    EXPECT_EQ(play.status, 1) << play.out;
    EXPECT_NE(play.out.find("event 305 0\n"), std::string::npos) << play.out;
    TempDir kept;
    ToolResult download = RunTool("vexa-download", "--quiet " + url + " '" + kept.path() + "'");
    EXPECT_EQ(download.status, 2) << download.out;
}

TEST(SingleFileStreams, EndingBeforeAnythingShowsIsAFailure)
{
    // ffmpeg writes an MP4's index at the end unless asked: without ranges
    // a player cannot go back from it to the pictures.
    TempDir web;
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset ultrafast -qp 0 '" +
                          web.file("late.mp4") + "'"));
    ASSERT_TRUE(RunFfmpeg("-i '" + web.file("late.mp4") + "' -c copy -movflags +faststart '" + web.file("fast.mp4") +
                          "'"));
    struct Case {
        const char* name;
        bool ranges;
        const char* target;
        int status;
        const char* event;
    };
    const Case kCases[] = {
        {"index at the end, no ranges", false, "/late.mp4", 1, "event 305 0\n"},
        {"index at the end, ranges", true, "/late.mp4", 0, "event 304 0\n"},
        {"index first, no ranges", false, "/fast.mp4", 0, "event 304 0\n"},
    };
    RangeFileServer server(web.path());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        server.SetRangesEnabled(c.ranges);
        ToolResult run = RunTool("vexa-play", "--headless '" + server.url(c.target) + "'");
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.event), std::string::npos) << run.out;
    }
}

// Serves the files of `root` whole over TLS, one request a connection.
ScriptedServer::Handler FilesOf(const std::string& root)
{
    return [root](const std::string& request, int) -> ScriptedReply {
        size_t start = request.find(' ');
        size_t end = start == std::string::npos ? start : request.find_first_of(" ?", start + 1);
        if (end == std::string::npos)
            return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        std::string path = root + request.substr(start + 1, end - start - 1);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        std::string body = ReadFileBytes(path);
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
               body;
    };
}

TEST(HttpsStreams, EveryPathChecksTheServer)
{
    // The same media over https from a private CA: FFmpeg's own reader
    // (an MP4 played directly) and the engine's client (a playlist played
    // and kept) trust it only when told, and never a certificate for
    // another name.
    TempDir web;
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -c:v libx264 -preset ultrafast "
                          "-movflags +faststart '" + web.file("clip.mp4") + "'"));
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -c:v libx264 -preset ultrafast -g 5 "
                          "-f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                          web.file("seg%d.ts") + "' '" + web.file("list.m3u8") + "'"));
    TlsIdentity ca = MakeTestCa("Vexa Test CA");
    WriteFileBytes(web.file("ca.pem"), ca.cert_pem);
    TlsScriptedServer right(MakeTestServerCertificate(ca, {"IP:127.0.0.1"}), FilesOf(web.path()));
    TlsScriptedServer wrong_name(MakeTestServerCertificate(ca, {"DNS:elsewhere.invalid"}), FilesOf(web.path()));
    const std::string trust = "--ca-file '" + web.file("ca.pem") + "' ";

    struct Case {
        const char* name;
        const TlsScriptedServer* server;
        bool trusted;
        const char* target;
        int play_status;
        int download_status;
    };
    const Case kCases[] = {
        {"direct media, untrusted", &right, false, "/clip.mp4", 1, -1},
        {"direct media, trusted", &right, true, "/clip.mp4", 0, -1},
        {"direct media, another name", &wrong_name, true, "/clip.mp4", 1, -1},
        {"playlist, untrusted", &right, false, "/list.m3u8", 1, 1},
        {"playlist, trusted", &right, true, "/list.m3u8", 0, 0},
        {"playlist, another name", &wrong_name, true, "/list.m3u8", 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string options = c.trusted ? trust : std::string();
        const std::string url = "'" + c.server->url(c.target) + "'";
        ToolResult play = RunTool("vexa-play", "--headless " + options + url);
        EXPECT_EQ(play.status, c.play_status) << play.out;
        if (c.play_status == 0)
            EXPECT_NEAR(SummaryOf(play.out).position, 2, 0.3) << play.out;
        else
            EXPECT_NE(play.out.find("event 305 0\n"), std::string::npos) << play.out;
        if (c.download_status >= 0) {
            TempDir kept;
            ToolResult download = RunTool("vexa-download", "--quiet " + options + url + " '" + kept.path() + "'");
            EXPECT_EQ(download.status, c.download_status) << download.out;
        }
    }
}

}  // namespace
