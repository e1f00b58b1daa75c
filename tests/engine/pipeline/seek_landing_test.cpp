// Where a seek lands in an input whose timestamps do not start at 0: an
// MPEG-TS file starts at about 1.4 s, its sound a little before its first
// picture, and with reordered pictures the first keyframe's time lies past
// the input's start time. Measured from the stream's own start, a seek lands
// at or before its target, so every picture from the target on is shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/api/ffp_api.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/player_events.h"
#include "tests/support/test_media.h"

namespace {

// 6 s at 30 pictures a second, a keyframe every 2 s, with B-frames, and
// AAC sound: the sound starts about 20 ms before the first picture.
std::string ReorderedTs()
{
    return TestMedia("reordered6.ts",
                     "-f lavfi -i testsrc2=size=320x180:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                     "-t 6 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p -g 60 "
                     "-c:a aac -ac 2 -b:a 64k -f mpegts");
}

struct TsSeekCase {
    const char* why;
    double target;     // seconds from the stream's start
    bool at_open;      // as the start position of the open, else a seek while paused
};

TEST(SeekLanding, TsWithAStartOffsetLandsAtOrBeforeTheTarget)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string clip = ReorderedTs();
    ASSERT_FALSE(clip.empty());
    const TsSeekCase cases[] = {
        {"a seek to 0", 0, false},
        {"a seek between the input's start and its first picture", 0.01, false},
        {"a start position between the input's start and its first picture", 0.01, true},
    };
    for (const TsSeekCase& c : cases) {
        SCOPED_TRACE(c.why);
        PlayerEvents events;
        NullSurface surface(&events);
        FFPEventSink sink = events.Sink();
        PlayerCore* core = ffp_open(clip.c_str(), c.at_open ? c.target : 0, nullptr, 1, &surface, &sink);
        ASSERT_NE(core, nullptr);
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
        FFPStats before{};
        if (!c.at_open) {
            ffp_pause(core);
            ASSERT_TRUE(events.WaitFor(FFP_EVENT_PAUSED));
            before = ffp_stats(core);
            ffp_seek(core, c.target);
            ASSERT_TRUE(events.WaitFor(FFP_EVENT_SEEK));
            ffp_play(core);
        }
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_END, 30));
        FFPStats after = ffp_stats(core);
        // Late pictures may be skipped on purpose: counted with the shown ones.
        int pictures = after.frames_shown + after.frames_skipped - before.frames_shown - before.frames_skipped;
        EXPECT_GE(pictures, int((6 - c.target) * 30) - 10);
        EXPECT_LE(pictures, 182);
        ffp_close(core);
    }
}

}  // namespace
