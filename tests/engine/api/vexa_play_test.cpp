/*
 * Runs the vexa-play command-line tool as a child process against generated media, local files, a
 * range file server and a scripted server, and checks its exit status and what it prints. Play
 * builds one shell command that uses a dummy SDL audio driver and a 60-second timeout, sends
 * standard output to a temporary file and drops standard error. It returns the status together
 * with that output. EventsOf, PositionAfterSeek and SummaryPosition parse the "event CODE ARG"
 * lines and the "summary" line of the output, so each case can check both the order and the values
 * of what was reported.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/pipeline/player_core.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

// Outcome of one tool run: the value RunCommand returned, and all bytes the tool wrote to standard
// output.
struct ToolRun {
    int status;
    std::string out;
};

// args is pasted into the shell line as it stands, so callers wrap paths in single quotes
// themselves, as every test here does.
ToolRun Play(const std::string& args)
{
    TempDir dir;
    std::string out = dir.file("out.txt");
    // The dummy audio driver lets the tool open audio with no sound device, and timeout ends a
    // hung run after 60 s so that a test cannot block forever.
    std::string command = "SDL_AUDIODRIVER=dummy timeout 60 " + std::string(VEXA_TOOLS_DIR) +
                          "/vexa-play/vexa-play " + args + " > '" + out + "' 2>/dev/null";
    int status = RunCommand(command);
    // The output is read while dir still exists; the temporary directory goes away when the
    // function returns.
    return {status, ReadFileBytes(out)};
}

TEST(VexaPlay, PlaysAFileToTheEndWithEventsAndSummary)
{
    TempDir dir;
    std::string png = dir.file("shot.png");
    // One cue from 0.2 s to 0.9 s, which is 700 ms, so the check below expects "subtitle 700"; the
    // brackets check that the text comes through unchanged.
    WriteFileBytes(dir.file("a.srt"), "1\n00:00:00,200 --> 00:00:00,900\nHi [there]\n");
    // A 3-second TS input, a snapshot taken at 0.5 s into png, and a seek at 1 s to the 2 s mark.
    ToolRun run = Play("--headless --subtitle '" + dir.file("a.srt") + "' --snapshot-at 0.5:'" + png + "' --seek-at 1:2 '" +
                   TestMediaTs(3) + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    // These three event lines must appear back to back and in this order.
    EXPECT_NE(run.out.find("event 309 0\nevent 300 0\nevent 306 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("subtitle 700 Hi [there]\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("snapshot ok "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("event 310 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("event 304 0\n"), std::string::npos) << run.out;
    size_t summary = run.out.find("summary frames=");
    ASSERT_NE(summary, std::string::npos) << run.out;
    int frames = 0, skipped = 0;
    double lateness = 0, position = 0, duration = 0;
    // sscanf returns 5 only when every field of the summary line parses, in the order written.
    ASSERT_EQ(sscanf(run.out.c_str() + summary, "summary frames=%d skipped=%d max_lateness_ms=%lf position=%lf duration=%lf",
                     &frames, &skipped, &lateness, &position, &duration), 5);
    // A second jumped over by the seek; late pictures may be skipped on purpose.
    EXPECT_NEAR(frames + skipped, 50, 8);
    // The run plays to the end, so the final position sits near the 3 s length that the duration
    // check also expects.
    EXPECT_NEAR(position, 3.0, 0.3);
    EXPECT_NEAR(duration, 3.0, 0.1);
    // A PNG file starts with one byte followed by the letters PNG, so bytes 1 to 3 are compared.
    EXPECT_EQ(ReadFileBytes(png).substr(1, 3), "PNG");
}

TEST(VexaPlay, ExitCodes)
{
    struct Case { std::string args; int status; };
    // Bad usage (no input, --frames with no value, a seek spec with no target, an unknown option,
    // an unreadable CA file) expects 2. An input that cannot be opened, whether a missing file or
    // an unreachable URL, expects 1. A good one-frame run expects 0.
    const Case cases[] = {
        {"", 2},
        {"--frames", 2},
        {"--seek-at 5 x.ts", 2},
        {"--bogus x.ts", 2},
        {"--ca-file /nonexistent/ca.pem x.ts", 2},
        {"--headless /nonexistent/file.ts", 1},
        {"--headless http://127.0.0.1:1/list.m3u8", 1},
        {"--headless --frames 1 '" + TestMediaTs(3) + "'", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Play(c.args).status, c.status);
    }
}

}  // namespace

namespace {

// Lines "event CODE ARG" of a run, in order.
std::vector<std::pair<int, int64_t>> EventsOf(const std::string& out)
{
    std::vector<std::pair<int, int64_t>> events;
    size_t at = 0;
    // Only an "event " found at the start of the output or right after a newline is parsed, so the
    // word elsewhere in a line is skipped. at moves on by 6, the length of "event ", whether or
    // not the line parsed.
    while ((at = out.find("event ", at)) != std::string::npos) {
        int code = 0;
        long long arg = 0;
        if ((at == 0 || out[at - 1] == '\n') && sscanf(out.c_str() + at, "event %d %lld", &code, &arg) == 2)
            events.emplace_back(code, arg);
        at += 6;
    }
    return events;
}

// The first position reported after the last finished seek; -1 when none.
int64_t PositionAfterSeek(const std::string& out)
{
    // -2 marks a seek line with argument 0 that is still waiting for its first position, and each
    // later such seek sets it again. Example: SEEK 0, POSITION 2400, POSITION 2440, SEEK 0,
    // POSITION 4000 gives 4000.
    int64_t position = -1;
    for (auto& [code, arg] : EventsOf(out)) {
        if (code == FFP_EVENT_SEEK && arg == 0)
            position = -2;
        else if (code == FFP_EVENT_POSITION && position == -2)
            position = arg;
    }
    return position;
}

double SummaryPosition(const std::string& out)
{
    size_t at = out.find("position=");
    // 9 is the length of "position=", and atof reads the number that follows it. Only the first
    // occurrence counts, and -1 is returned when there is none.
    return at == std::string::npos ? -1 : atof(out.c_str() + at + 9);
}

// Faults found by playing generated media as a user would, each with what
// the run must show.
TEST(VexaPlay, AcceptanceFaults)
{
    // Six seconds of TS with a keyframe every two seconds; the same without
    // sound; a cue from 1 s to 3 s embedded in Matroska.
    std::string ts = TestMedia("gop.ts", "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=sample_rate=44100 "
                                         "-t 6 -c:v libx264 -preset ultrafast -g 50 -c:a aac -f mpegts");
    // The same six seconds with a keyframe every 50 frames at 25 fps, but with no audio stream.
    std::string video_only =
        TestMedia("gop_video.ts", "-f lavfi -i testsrc2=size=320x180:rate=25 -t 6 -c:v libx264 -preset ultrafast -g 50 -f mpegts");
    TempDir dir;
    WriteFileBytes(dir.file("cue.srt"), "1\n00:00:01,000 --> 00:00:03,000\ncue\n");
    std::string mkv = dir.file("cue.mkv");
    // Remuxes the TS and the one-cue SRT into Matroska, copying audio and video and storing the
    // cue as an SRT subtitle track.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i '" + ts + "' -i '" + dir.file("cue.srt") +
                         "' -map 0 -map 1 -c:v copy -c:a copy -c:s srt '" + mkv + "'"),
              0);
    std::string fifo = dir.file("cues.srt");
    // A named pipe that nothing ever writes to; opening a FIFO for reading blocks until a writer
    // appears.
    ASSERT_EQ(RunCommand("mkfifo '" + fifo + "'"), 0);
    // Two seconds of raw RGBA pictures at 10 fps in NUT, the input for the picture-format
    // conversion case.
    std::string rgba = TestMedia("rgba_bars.nut", "-f lavfi -i smptebars=size=64x48:rate=10 -t 2 -c:v rawvideo -pix_fmt rgba -f nut");
    // The TS input as served HLS, behind a master playlist of two variants
    // (the second missing).
    TempDir web;
    // Splits the TS into 2-second HLS segments under a VOD playlist, so the server can serve a
    // complete list.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i '" + ts +
                         "' -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                         web.file("seg%d.ts") + "' '" + web.file("index.m3u8") + "'"),
              0);
    // The second variant points to low/index.m3u8, which is never written, so only the first
    // variant can play.
    WriteFileBytes(web.file("master.m3u8"), "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nindex.m3u8\n"
                                            "#EXT-X-STREAM-INF:BANDWIDTH=400000\nlow/index.m3u8\n");
    RangeFileServer server(web.path());

    struct Case {
        const char* fault;
        std::string args;
        std::function<void(const std::string& out)> check;
    };
    // Checks for the "event 304 0" line that every case reaching the end of its input must print.
    auto ends = [](const std::string& out) { EXPECT_NE(out.find("event 304 0\n"), std::string::npos) << out; };
    const std::vector<Case> cases = {
        {"seek after the last keyframe of a TS input ends", "--seek-at 1:5.5 '" + ts + "'",
         [&](const std::string& out) {
             ends(out);
             // Positions are in milliseconds, so a seek to 5.5 s must report at least 5400.
             EXPECT_GE(PositionAfterSeek(out), 5400) << out;
         }},
        {"start after the last keyframe ends", "--start 5.5 '" + ts + "'", ends},
        {"seek past the end ends without a storm of positions", "--seek-at 1:10 '" + ts + "'",
         [&](const std::string& out) {
             ends(out);
             int positions = 0;
             for (auto& [code, arg] : EventsOf(out))
                 positions += code == FFP_EVENT_POSITION;
             // Fewer than 12 position lines over the whole run.
             EXPECT_LT(positions, 12) << out;
         }},
        {"a TS start lands at the target, not the next keyframe", "--start 3 '" + ts + "'",
         [&](const std::string& out) {
             ends(out);
             auto events = EventsOf(out);
             int64_t first = -1;
             // The first position line anywhere in the output, not just one after a seek.
             for (auto& [code, arg] : events)
                 if (code == FFP_EVENT_POSITION && first < 0)
                     first = arg;
             // A keyframe-late start lands a whole group of pictures (2 s) off;
             // the first report may come a little after playing resumes.
             EXPECT_NEAR(double(first), 3000, 400) << out;
         }},
        {"a TS seek to 0 starts at 0", "--seek-at 1:0 '" + ts + "'",
         [&](const std::string& out) { EXPECT_LE(PositionAfterSeek(out), 400) << out; }},
        {"a subtitle file that is a named pipe does not hold closing", "--subtitle '" + fifo + "' '" + ts + "'", ends},
        {"a pause does not show the pending cue early", "--pause-at 0.5:2 '" + mkv + "'",
         [&](const std::string& out) {
             // The pause starts at 0.5 s and lasts 2 s, while the cue starts at 1 s; the cue line
             // must come after the resume line that follows the pause.
             size_t paused = out.find("event 302 0\n");
             size_t resumed = out.find("event 300 0\n", paused);
             size_t cue = out.find("subtitle ");
             ASSERT_NE(paused, std::string::npos) << out;
             EXPECT_GT(cue, resumed) << out;
             // A two-second cue is told as 2000 ms, not 1999.
             EXPECT_NE(out.find("subtitle 2000 cue\n"), std::string::npos) << out;
         }},
        {"a seek landing near the last position reports it", "--seek-at 2:2.4 '" + ts + "'",
         [&](const std::string& out) { EXPECT_NEAR(double(PositionAfterSeek(out)), 2400, 60) << out; }},
        {"a seek while paused shows the new position before resuming", "--pause-at 1:3 --seek-at 1:4 '" + ts + "'",
         [&](const std::string& out) {
             // The output is cut at the first resume after the seek line, so only positions
             // reported while still paused count. If no resume appears, substr keeps the whole
             // output.
             size_t seeked = out.find("event 310 0\n");
             size_t resumed = out.find("event 300 0\n", seeked);
             ASSERT_NE(seeked, std::string::npos) << out;
             int64_t at = PositionAfterSeek(out.substr(0, resumed));
             EXPECT_NEAR(double(at), 4000, 60) << out;
         }},
        {"pictures of an unsupported format are converted and counted as drawn", "--frames 5 '" + rgba + "'",
         [&](const std::string& out) {
             // Neither "event 1001" nor an end line may appear, because --frames 5 ends the run
             // first.
             EXPECT_EQ(out.find("event 1001"), std::string::npos) << out;
             EXPECT_EQ(out.find("event 304"), std::string::npos) << out;  // stopped by --frames, before the end
         }},
        {"a video-only TS seek into the last group ends at the end", "--seek-at 1:5.5 '" + video_only + "'",
         [&](const std::string& out) {
             ends(out);
             // The summary position is in seconds, unlike the event positions.
             EXPECT_GE(SummaryPosition(out), 5.5) << out;
         }},
        {"a remote master playlist plays its first variant", "'" + server.url("/master.m3u8") + "'",
         [&](const std::string& out) {
             ends(out);
             EXPECT_GE(SummaryPosition(out), 5.5) << out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Every case runs headless and must exit with status 0 before its own check runs.
        ToolRun run = Play("--headless " + c.args);
        EXPECT_EQ(run.status, 0) << run.out;
        c.check(run.out);
    }
}

// An input that never answers: the tool still ends at --quit-after.
TEST(VexaPlay, QuitAfterEndsAnOpenThatNeverAnswers)
{
    // A single reply that sends nothing and then stalls, so opening the clip never gets an answer.
    ScriptedReply silence("");
    silence.stall = true;
    ScriptedServer server({silence});
    uint64_t before = ffp_now_us();
    ToolRun run = Play("--headless --quit-after 1 " + server.url("/clip.ts"));
    // ffp_now_us counts microseconds, so the bound is ten seconds, well under Play's 60-second
    // timeout.
    EXPECT_LT(ffp_now_us() - before, 10000000u) << run.out;  // a hang check, not a speed figure
    // No "event 300" line may appear, since the stalled open never finishes.
    EXPECT_EQ(run.out.find("event 300"), std::string::npos) << run.out;
}

}  // namespace
