/*
 * Tests the player API's C entry points: each call given a null handle returns a neutral value
 * without crashing, and a subtitle context opened on an SRT file posts each cue as the clock fed
 * to it by the caller passes the cue's start. The second test feeds clock values through
 * ffsub_set_clock, waits on the PlayerEvents sink behind a NullSurface, and closes with ffp_close,
 * which hands back that surface.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/api/ffp_api.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/player_events.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FfpApi, NullHandlesGiveNeutralResults)
{
    // A null handle closes to null, whereas a real context closes to the surface it was opened
    // with, as the end of the next test checks.
    EXPECT_EQ(ffp_close(nullptr), nullptr);
    ffp_play(nullptr);
    ffp_pause(nullptr);
    ffp_seek(nullptr, 3);
    ffp_post_event(nullptr, 300, 0);
    EXPECT_EQ(ffp_duration(nullptr), 0);
    EXPECT_EQ(ffp_position(nullptr), 0);
    EXPECT_EQ(ffp_video_width(nullptr), 0);
    EXPECT_EQ(ffp_video_height(nullptr), 0);
    EXPECT_EQ(ffp_sample_aspect(nullptr), 1.0);
    EXPECT_EQ(ffp_capture(nullptr), nullptr);
    EXPECT_EQ(ffp_stats(nullptr).frames_shown, 0);
    EXPECT_EQ(ffsub_open(nullptr, 0, nullptr), nullptr);
    // An empty path is refused like a null one, so no context is made.
    EXPECT_EQ(ffsub_open("", 0, nullptr), nullptr);
    EXPECT_EQ(ffsub_set_clock(nullptr, 1, 1), 0);
}

TEST(FfpApi, SubtitleContextFollowsTheClockItIsGiven)
{
    TempDir dir;
    WriteFileBytes(dir.file("a.srt"), "1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:05,000 --> 00:00:06,000\ntwo\n");
    PlayerEvents events;
    NullSurface surface(&events);
    PlayerCore* context = ffsub_open(dir.file("a.srt").c_str(), 0, &surface);
    ASSERT_NE(context, nullptr);
    // With the flag at 0 on a context with no start yet, the call returns 2 and the start stays
    // unset.
    EXPECT_EQ(ffsub_set_clock(context, 0.5, 0), 2);  // not first: the start stays unset
    EXPECT_FALSE(context->subtitle_start_set.load());
    // The flag set at 0.9 s makes the call return 1 and records 0.9 s as 900000 µs.
    EXPECT_EQ(ffsub_set_clock(context, 0.9, 1), 1);
    EXPECT_EQ(context->subtitle_start_us.load(), 900000);
    // A second call with the flag set returns 2 again, so only the first one counts as the start.
    EXPECT_EQ(ffsub_set_clock(context, 1.0, 1), 2);
    ASSERT_TRUE(events.WaitForSubtitles(1, 5));
    EXPECT_EQ(events.Subtitles()[0].first, "one");
    // The second field is the cue's start in milliseconds: 00:00:01,000 gives 1000.
    EXPECT_EQ(events.Subtitles()[0].second, 1000);
    ffsub_set_clock(context, 5.2, 0);
    ASSERT_TRUE(events.WaitForSubtitles(2, 5));
    EXPECT_EQ(events.Subtitles()[1].first, "two");

    // The other player seeks back, once said and once only by its clock:
    // the replayed stretch shows its subtitles again.
    struct Case {
        int first;
        const char* why;
    };
    // Two subtitles have been shown so far, and each pass below must add exactly two more.
    size_t shown = 2;
    for (Case c : {Case{1, "a seek it tells of"}, Case{0, "a clock that went back"}}) {
        SCOPED_TRACE(c.why);
        // 0.8 s lies before cue "one" at 1 s, so the jump to 1.1 s crosses it again and must show
        // it again.
        ffsub_set_clock(context, 0.8, c.first);
        ffsub_set_clock(context, 1.1, 0);
        ASSERT_TRUE(events.WaitForSubtitles(++shown, 5));
        EXPECT_EQ(events.Subtitles().back().first, "one");
        ffsub_set_clock(context, 5.3, 0);
        ASSERT_TRUE(events.WaitForSubtitles(++shown, 5));
        EXPECT_EQ(events.Subtitles().back().first, "two");
    }
    EXPECT_EQ(ffp_close(context), &surface);
}

}  // namespace
