// Streams as real packagers and servers make them, played with vexa-play and
// downloaded with vexa-download. HLS as ffmpeg's own muxer writes it
// (relative addresses, fractional durations) is played online, downloaded,
// then played from the kept folder with the server gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/engine/download/download_test_util.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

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

TEST(HlsStreams, PlayDownloadAndReplayOffline)
{
    // 4.5 s of video at 10 fps cut into 1.5 s parts: "#EXTINF:1.500000,"
    // three times, which whole seconds would read as 3 s.
    TempDir web;
    ASSERT_EQ(RunCommand("mkdir -p '" + web.file("a") + "'"), 0);
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 4.5 -c:v libx264 -preset ultrafast -g 3 "
                          "-f hls -hls_time 1.5 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                          web.file("a/seg%03d.ts") + "' '" + web.file("a/list.m3u8") + "'"));
    ASSERT_NE(ReadFileBytes(web.file("a/list.m3u8")).find("#EXTINF:1.5"), std::string::npos);
    WriteFileBytes(web.file("master.m3u8"), "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000\na/list.m3u8\n");
    const int kParts = 3;

    struct Case {
        const char* name;
        const char* target;
    };
    const Case kCases[] = {
        {"relative parts", "/a/list.m3u8"},
        {"a signed address with / in its query", "/a/list.m3u8?sig=ab/cd==&e=1"},
        {"a master with a relative variant", "/master.m3u8"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_unique<RangeFileServer>(web.path());
        const std::string url = "'" + server->url(c.target) + "'";

        ToolResult online = RunTool("vexa-play", "--headless " + url);
        EXPECT_EQ(online.status, 0) << online.out;
        Summary played = SummaryOf(online.out);
        EXPECT_NEAR(played.pictures, 45, 6) << online.out;
        EXPECT_NEAR(played.position, 4.5, 0.3) << online.out;
        EXPECT_EQ(played.duration, 4) << online.out;  // whole seconds of 4500 ms

        TempDir kept;
        ToolResult download = RunTool("vexa-download", "--quiet " + url + " '" + kept.path() + "'");
        EXPECT_EQ(download.status, 0) << download.out;
        for (int i = 0; i < kParts; i++) {
            char name[32];
            snprintf(name, sizeof(name), "a/seg%03d.ts", i);
            ItemFile item = ReadItemFile(kept.file(std::to_string(i) + ".mav"));
            EXPECT_TRUE(item.trusted && item.header.complete) << i;
            EXPECT_TRUE(item.data == ReadFileBytes(web.file(name))) << i;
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

}  // namespace
