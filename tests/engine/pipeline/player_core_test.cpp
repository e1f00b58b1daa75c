/*
 * Drives a PlayerCore end to end through the C API. Each test opens a generated clip with
 * ffp_open, waits on a PlayerEvents recorder for events such as PLAYING, SEEK or END, then checks
 * positions, stats, surface frames or captured pictures. The fixture forces a dummy SDL audio
 * driver and owns one recorder and one NullSurface, and Open wires both into the core it opens.
 * Loop cases build their own recorder and surface, so each input starts from an empty event list.
 * Each test ends with ffp_close, which in the checked cases returns the surface pointer given to
 * ffp_open.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdlib>
#include <string>

#include "engine/support/ffp_clock.h"

#include "engine/api/ffp_api.h"
#include "tests/support/player_events.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

class PlayerCoreTest : public ::testing::Test {
protected:
    // Overwrite flag 0 keeps a driver already set in the environment; otherwise audio goes to
    // SDL's dummy driver, so no real sound device is needed.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    // With sink false, null is passed instead of an event sink, so events can reach the recorder
    // only through the surface.
    PlayerCore* Open(const std::string& path, double start = 0, const char* subtitle = nullptr, bool sink = true)
    {
        FFPEventSink events = _events.Sink();
        return ffp_open(path.c_str(), start, subtitle, 1, &_surface, sink ? &events : nullptr);
    }

    PlayerEvents _events;
    // Members initialise in declaration order, so _events is already built when the surface takes
    // its address.
    NullSurface _surface{&_events};
};

TEST_F(PlayerCoreTest, LocalFilesPlayToTheEndWithRisingPositions)
{
    // A TS clip and an MP4 clip, three seconds each, must give the same size, duration, event
    // order and frame counts.
    for (const std::string& path : {TestMediaTs(3), TestMediaMp4(3)}) {
        SCOPED_TRACE(path);
        PlayerEvents events;
        NullSurface surface(&events);
        FFPEventSink sink = events.Sink();
        PlayerCore* core = ffp_open(path.c_str(), 0, nullptr, 1, &surface, &sink);
        ASSERT_NE(core, nullptr);
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
        EXPECT_EQ(ffp_video_width(core), 320);
        EXPECT_EQ(ffp_video_height(core), 180);
        EXPECT_NEAR(ffp_duration(core), 3.0, 0.1);
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_END));
        auto all = events.Events();
        // At least OPENED, PLAYING, DURATION and END, and the first three must come in exactly
        // that order.
        ASSERT_GE(all.size(), 4u);
        EXPECT_EQ(all[0].code, FFP_EVENT_OPENED);
        EXPECT_EQ(all[1].code, FFP_EVENT_PLAYING);
        EXPECT_EQ(all[2].code, FFP_EVENT_DURATION);
        // DURATION carries milliseconds: a 3.0 s clip reports 3000, give or take 100.
        EXPECT_NEAR(double(all[2].arg), 3000, 100);
        EXPECT_EQ(events.Count(FFP_EVENT_BUFFERING), 0);  // local files never buffer visibly
        auto positions = events.Args(FFP_EVENT_POSITION);
        ASSERT_GE(positions.size(), 3u);
        // Positions must strictly rise, so a repeated or backward report fails.
        for (size_t i = 1; i < positions.size(); i++)
            EXPECT_GT(positions[i], positions[i - 1]);
        EXPECT_NEAR(ffp_position(core), 3.0, 0.3);
        FFPStats stats = ffp_stats(core);
        // Late playback skips pictures on purpose: counted together with
        // the shown ones, a lost or doubled picture still shows.
        EXPECT_NEAR(stats.frames_shown + stats.frames_skipped, 75, 5);
        // Only shown pictures reach the surface; skipped ones are counted in the stats but never
        // drawn.
        EXPECT_EQ(surface.frames(), stats.frames_shown);
        EXPECT_EQ(surface.last_wdiv(), 2);
        // Closing hands back the surface pointer that was given at open.
        EXPECT_EQ(ffp_close(core), &surface);
    }
}

TEST_F(PlayerCoreTest, SeekPauseAndResume)
{
    PlayerCore* core = Open(TestMediaMp4(6));
    ASSERT_NE(core, nullptr);
    // Position events are in milliseconds, so this waits for 0.9 s of playback before seeking.
    ASSERT_TRUE(_events.WaitForPosition(900));
    ffp_seek(core, 4.0);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_SEEK));
    // 3900 leaves 0.1 s of room below the 4.0 s target for a landing just before it.
    ASSERT_TRUE(_events.WaitForPosition(3900));
    EXPECT_GE(ffp_position(core), 3.8);

    ffp_pause(core);
    EXPECT_TRUE(ffp_is_paused(core));
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_PAUSED));
    double paused_at = ffp_position(core);
    int frames = _surface.frames();
    // During a 400 ms sleep while paused, the position may move at most 50 ms and at most one more
    // picture may reach the surface.
    ffp_sleep_us(400000);
    EXPECT_NEAR(ffp_position(core), paused_at, 0.05);
    EXPECT_LE(_surface.frames(), frames + 1);
    ffp_play(core);
    // The third argument is a count: the first PLAYING came at open, so this waits for a second
    // one after ffp_play.
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_PLAYING, 20, 2));
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END));
    EXPECT_NEAR(ffp_position(core), 6.0, 0.3);
    ffp_close(core);
}

TEST_F(PlayerCoreTest, LatestSeekWins)
{
    // Requests made faster than the read thread takes them: the last one is
    // carried out, whichever came before.
    PlayerCore* core = Open(TestMediaMp4(6));
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_PLAYING));
    ffp_seek(core, 1.0);
    ffp_seek(core, 4.0);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END));
    // The first position after the last seek's end.
    int64_t landed = -1;
    // Each SEEK event resets landed, so after the loop it holds the first position reported after
    // the last SEEK. Had the 1.0 s seek won instead, landed would be near 1000 and fail the 3900
    // bound.
    for (auto& e : _events.Events()) {
        if (e.code == FFP_EVENT_SEEK)
            landed = -1;
        else if (e.code == FFP_EVENT_POSITION && landed < 0)
            landed = e.arg;
    }
    // The landing may be up to 0.1 s before the 4.0 s target and up to 0.5 s after it.
    EXPECT_GE(landed, 3900);
    EXPECT_LE(landed, 4500);
    ffp_close(core);
}

TEST_F(PlayerCoreTest, StartPositionSkipsAhead)
{
    PlayerCore* core = Open(TestMediaTs(6), 3.0);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END));
    auto positions = _events.Args(FFP_EVENT_POSITION);
    ASSERT_FALSE(positions.empty());
    // The first reported position must already be near the 3 s start, with up to 0.2 s of landing
    // before it.
    EXPECT_GE(positions.front(), 2800);
    FFPStats stats = ffp_stats(core);
    EXPECT_NEAR(stats.frames_shown + stats.frames_skipped, 75, 8);  // late pictures may be skipped on purpose
    EXPECT_EQ(_surface.frames(), stats.frames_shown);
    ffp_close(core);
}

TEST_F(PlayerCoreTest, WithoutSinkEveryEventReachesDelegate)
{
    // sink false: ffp_open gets no event sink, and all four codes must still arrive through the
    // surface.
    PlayerCore* core = Open(TestMediaTs(1), 0, nullptr, false);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END));
    for (int code : {FFP_EVENT_OPENED, FFP_EVENT_PLAYING, FFP_EVENT_DURATION, FFP_EVENT_POSITION})
        EXPECT_GE(_events.Count(code), 1) << code;
    ffp_close(core);
}

TEST_F(PlayerCoreTest, SnapshotOfA420PictureIsOpaqueRgba)
{
    // A 2 s solid red 160x90 clip encoded as 4:2:0 YUV, so the capture must convert colour to
    // RGBA.
    std::string red = TestMedia("red.mp4", "-f lavfi -i color=c=0xff0000:size=160x90:rate=25 -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mp4");
    PlayerCore* core = Open(red);
    ASSERT_NE(core, nullptr);
    // No wait for PLAYING comes before this call, yet the test still expects a full picture.
    CapturedImage* image = ffp_capture(core);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->pixels, nullptr);
    EXPECT_EQ(image->width, 160);
    EXPECT_EQ(image->height, 90);
    // Packed 4 bytes a pixel with no row padding: 160 × 4 = 640 bytes a row.
    EXPECT_EQ(image->stride, 160 * 4);
    EXPECT_DOUBLE_EQ(image->sample_aspect, 1.0);
    int opaque = 0;
    // Byte 3 of each pixel is alpha, and all 160 × 90 = 14400 of them must be 255.
    for (int i = 0; i < 160 * 90; i++)
        opaque += image->pixels[i * 4 + 3] == 255;
    EXPECT_EQ(opaque, 160 * 90);
    // Row 45, column 80 is the middle of the 160x90 picture; red must be high and green and blue
    // low, with room left for YUV rounding.
    const uint8_t* centre = image->pixels + (45 * 160 + 80) * 4;
    EXPECT_GE(centre[0], 230);
    EXPECT_LE(centre[1], 24);
    EXPECT_LE(centre[2], 24);
    // The image is freed with captured_image_free before the core is closed.
    captured_image_free(image);
    ffp_close(core);
}

TEST_F(PlayerCoreTest, AudioLayoutsDecodeToAtMostTwoChannels)
{
    struct Case { const char* name; const char* args; int channels; };
    const Case cases[] = {
        {"stereo.mka", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a aac -f matroska", 2},
        {"surround.mka", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 6 -c:a aac -f matroska", 2},
        {"mono.mka", "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 1 -ac 1 -c:a aac -f matroska", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerEvents events;
        FFPEventSink sink = events.Sink();
        // No surface is passed: these inputs are audio only, and ffp_video_width must read 0.
        PlayerCore* core = ffp_open(TestMedia(c.name, c.args).c_str(), 0, nullptr, 1, nullptr, &sink);
        ASSERT_NE(core, nullptr);
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
        // The six-channel input must come out as two channels; mono stays one.
        EXPECT_EQ(core->audio_channels, c.channels);
        EXPECT_EQ(ffp_video_width(core), 0);
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_END));
        EXPECT_NEAR(ffp_position(core), 1.0, 0.3);  // the audio clock drives the position
        EXPECT_GE(events.Count(FFP_EVENT_POSITION), 1);
        ffp_close(core);
    }
}

TEST_F(PlayerCoreTest, HttpInputReportsBuffering)
{
    std::string clip = TestMediaTs(3);
    // The clip's folder is served by RangeFileServer and the core opens the file's URL, so input
    // goes over HTTP instead of the local path.
    std::string folder = clip.substr(0, clip.rfind('/'));
    RangeFileServer server(folder);
    std::string url = server.url("/" + clip.substr(clip.rfind('/') + 1));
    PlayerCore* core = Open(url);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END));
    auto buffering = _events.Args(FFP_EVENT_BUFFERING);
    // BUFFERING must start at 0, finish at 100, and every value between must be a percentage.
    ASSERT_GE(buffering.size(), 2u);
    EXPECT_EQ(buffering.front(), 0);
    EXPECT_EQ(buffering.back(), 100);
    for (int64_t percent : buffering) {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
    ffp_close(core);
}

TEST_F(PlayerCoreTest, MissingInputFailsWithEvent)
{
    TempDir dir;
    // 8192 zero bytes: a file that exists but holds no media.
    WriteFileBytes(dir.file("zeros.dat"), std::string(8192, '\0'));
    int expected = 0;
    // Both inputs share the fixture's recorder, so OPEN_FAILED is counted cumulatively: 1 after
    // the first path, 2 after the second.
    for (const std::string& path : {std::string("/nonexistent/clip.ts"), dir.file("zeros.dat")}) {
        SCOPED_TRACE(path);
        PlayerCore* core = Open(path);
        ASSERT_NE(core, nullptr);  // the failure comes as an event
        ASSERT_TRUE(_events.WaitFor(FFP_EVENT_OPEN_FAILED, 20, ++expected));
        EXPECT_EQ(_events.Count(FFP_EVENT_PLAYING), 0);
        // Even after a failed open, closing returns the surface.
        EXPECT_EQ(ffp_close(core), &_surface);
    }
}

TEST_F(PlayerCoreTest, SubtitlesFromFileAndEmbeddedStream)
{
    TempDir dir;
    std::string srt = dir.file("a.srt");
    // The first cue runs 0.3–1.0 s in an italic tag, the second starts and ends at 1.2 s, and the
    // third holds a brace override block; tags and blocks must be stripped from the shown text.
    WriteFileBytes(srt, "1\n00:00:00,300 --> 00:00:01,000\n<i>first</i>\n\n2\n00:00:01,200 --> 00:00:01,200\nzero\n\n"
                        "3\n00:00:01,500 --> 00:00:02,000\nsecond{\\b1} line\n");
    PlayerCore* core = Open(TestMediaTs(3), 0, srt.c_str());
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END));
    ffp_close(core);
    auto shown = _events.Subtitles();
    ASSERT_EQ(shown.size(), 2u);  // the entry that ends as it starts is never shown
    EXPECT_EQ(shown[0].first, "first");
    // The second value is the duration in milliseconds: 1000 − 300 = 700.
    EXPECT_EQ(shown[0].second, 700);
    EXPECT_EQ(shown[1].first, "second line");

    std::string mkv = dir.file("sub.mkv");
    // The same clip and cues are remuxed into Matroska with an SRT track, so the embedded path
    // must give the same first and last text.
    std::string cmd = "ffmpeg -nostdin -y -v error -i '" + TestMediaTs(3) + "' -i '" + srt +
                      "' -map 0 -map 1 -c:v copy -c:a copy -c:s srt '" + mkv + "'";
    ASSERT_EQ(RunCommand(cmd), 0);
    PlayerEvents embedded;
    NullSurface surface(&embedded);
    FFPEventSink sink = embedded.Sink();
    core = ffp_open(mkv.c_str(), 0, nullptr, 1, &surface, &sink);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(embedded.WaitFor(FFP_EVENT_END));
    ffp_close(core);
    auto texts = embedded.Subtitles();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, "first");
    EXPECT_EQ(texts.back().first, "second line");
}

TEST_F(PlayerCoreTest, CloseWhilePlayingReturns)
{
    PlayerCore* core = Open(TestMediaTs(6));
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(_events.WaitForPosition(500));
    // ffp_now_us counts microseconds, so 5000000 is 5 s.
    uint64_t before = ffp_now_us();
    ffp_close(core);
    EXPECT_LT(ffp_now_us() - before, 5000000u);  // a hang check, not a speed figure
    // Closing during playback must emit exactly one STOPPED event.
    EXPECT_EQ(_events.Count(FFP_EVENT_STOPPED), 1);
}

}  // namespace
