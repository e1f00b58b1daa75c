// Opening never holds the caller, closing cancels it, and every failure
// reaches the screen: against a server that accepts and says nothing, a named
// pipe, a source that stops mid-stream and a surface that cannot draw.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/api/ffp_api.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/player_events.h"
#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

class OpenAndFailuresTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 0); }
    void TearDown() override { ffp_set_stall_timeout(15); }
};

// A hang check, not a speed figure: far above what it takes even under a
// sanitizer on a loaded machine, and far below the stall time-out (15 s) an
// open or close that waited for the silent source would take.
constexpr uint64_t kPromptUs = 5000000;

ScriptedReply Silence()
{
    ScriptedReply reply("");
    reply.stall = true;
    return reply;
}

TEST_F(OpenAndFailuresTest, AnOpenThatNeverAnswersReturnsAtOnceAndIsCancelledByClose)
{
    TempDir dir;
    std::string fifo = dir.file("pipe.ts");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ScriptedServer server({Silence()});
    for (const std::string& path : {server.url("/clip.ts"), fifo}) {
        SCOPED_TRACE(path);
        PlayerEvents events;
        NullSurface surface(&events);
        uint64_t before = ffp_now_us();
        PlayerCore* core = ffp_open(path.c_str(), 0, nullptr, 1, &surface);
        ASSERT_NE(core, nullptr);
        EXPECT_LT(ffp_now_us() - before, kPromptUs);
        EXPECT_EQ(ffp_video_width(core), 0);  // nothing known yet
        ffp_seek(core, 2);                    // kept, not a hang
        before = ffp_now_us();
        EXPECT_EQ(ffp_close(core), &surface);
        EXPECT_LT(ffp_now_us() - before, kPromptUs);
        EXPECT_EQ(events.Count(FFP_EVENT_PLAYING), 0);
    }
}

TEST_F(OpenAndFailuresTest, AStalledOpenEndsWith305AfterTheStallTimeout)
{
    ffp_set_stall_timeout(1.5);
    ScriptedServer server({Silence()});
    PlayerEvents events;
    NullSurface surface(&events);
    PlayerCore* core = ffp_open(server.url("/clip.ts").c_str(), 0, nullptr, 1, &surface);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_OPEN_FAILED, 30));
    EXPECT_EQ(events.Count(FFP_EVENT_PLAYING), 0);
    ffp_close(core);
    EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 1);
}

// A source that sends slowly but steadily is not stalled, however long a
// read takes: an MP4 whose index alone takes several stall time-outs to
// arrive, and a web playlist whose entries do (FFmpeg reads them through
// inputs of their own), open and play, while one that sends nothing (above)
// fails.
TEST_F(OpenAndFailuresTest, ASlowButSteadySourceIsNotAStall)
{
    ffp_set_stall_timeout(1.5);
    TempDir dir;
    // Two minutes of tiny pictures with the index first: about 20 KB of it.
    std::string clip = TestMedia("long_index.mp4", "-f lavfi -i testsrc=size=64x36:rate=25 -t 120 -c:v libx264 "
                                                   "-preset ultrafast -g 250 -movflags +faststart -f mp4");
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(RunCommand("cp '" + clip + "' '" + dir.file("clip.mp4") + "'"), 0);
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i '" + TestMediaTs(4) +
                         "' -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod "
                         "-hls_segment_filename '" + dir.file("seg%d.ts") + "' '" + dir.file("index.m3u8") + "'"),
              0);
    RangeFileServer server(dir.path());
    struct Case {
        const char* name;
        uint64_t bytes_per_second;
    };
    for (const Case& c : {Case{"/clip.mp4", 4000}, Case{"/index.m3u8", 40000}}) {
        SCOPED_TRACE(c.name);
        server.SetRateLimit(c.bytes_per_second);
        PlayerEvents events;
        NullSurface surface(&events);
        PlayerCore* core = ffp_open(server.url(c.name).c_str(), 0, nullptr, 1, &surface);
        ASSERT_NE(core, nullptr);
        // Pictures shown, or a stall reported: whichever comes first.
        uint64_t deadline = ffp_now_us() + 60000000;
        while (ffp_stats(core).frames_shown < 5 && events.Count(FFP_EVENT_OPEN_FAILED) == 0 && ffp_now_us() < deadline)
            events.WaitFor(FFP_EVENT_OPEN_FAILED, 0.1);
        EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 0);
        EXPECT_GE(ffp_stats(core).frames_shown, 5);
        ffp_close(core);
    }
}

// Without an event sink, a source that stops sending half-way tells the
// delegate at once: buffering while it stalls, then 305 while the core is
// still open.
TEST_F(OpenAndFailuresTest, AMidStreamFailureReachesTheDelegateBeforeClose)
{
    ffp_set_stall_timeout(2);
    std::string clip = ReadFileBytes(TestMediaTs(6));
    ASSERT_GT(clip.size(), 100000u);
    ScriptedReply reply("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                        std::to_string(clip.size()) + "\r\n\r\n" + clip);
    reply.cut_at = reply.bytes.size() / 2;
    reply.stall = true;
    ScriptedServer server({reply});
    PlayerEvents events;
    NullSurface surface(&events);
    PlayerCore* core = ffp_open(server.url("/clip.ts").c_str(), 0, nullptr, 1, &surface);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING, 30));
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_OPEN_FAILED, 60));
    auto all = events.Events();
    size_t failed = 0;
    while (all[failed].code != FFP_EVENT_OPEN_FAILED)
        failed++;
    // The stall was shown as buffering before it was given up.
    bool buffering_before = false;
    for (size_t i = 0; i < failed; i++)
        buffering_before = buffering_before || (all[i].code == FFP_EVENT_BUFFERING && all[i].arg < 100);
    EXPECT_TRUE(buffering_before);
    EXPECT_EQ(events.Count(FFP_EVENT_STOPPED), 0);  // still open, waiting to be closed
    ffp_close(core);
}

class RefusingSurface : public NullSurface {
public:
    using NullSurface::NullSurface;
    void* initEGLOnThread(int) override { return nullptr; }
};

TEST_F(OpenAndFailuresTest, ASurfaceWithoutContextIsReportedAsAVideoFailure)
{
    PlayerEvents events;
    RefusingSurface surface(&events);
    PlayerCore* core = ffp_open(TestMediaTs(2).c_str(), 0, nullptr, 1, &surface);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_VIDEO_FAILED));
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_END));  // the sound plays on
    ffp_close(core);
}

}  // namespace
