// Where a seek lands in an input whose timestamps do not start at 0: an
// MPEG-TS file starts at about 1.4 s, its sound a little before its first
// picture, and with reordered pictures the first keyframe's time lies past
// the input's start time. Measured from the stream's own start, a seek lands
// at or before its target, so every picture from the target on is shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/api/ffp_api.h"
#include "engine/api/ffpl_api.h"
#include "tests/support/player_events.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

// 6 s at 30 pictures a second, a keyframe every 2 s, with B-frames, and AAC
// sound: the sound starts about 20 ms before the first picture.
std::string ReorderedTs()
{
    return TestMedia("reordered6.ts",
                     "-f lavfi -i testsrc2=size=320x180:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                     "-t 6 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p -g 60 "
                     "-c:a aac -ac 2 -b:a 64k -f mpegts");
}

enum class Way {
    Seek,          // a seek while paused, playing the file directly
    StartAt,       // the start position of the open
    PlaylistSeek,  // a seek while paused, playing a one-entry playlist of the file over HTTP
};

struct TsSeekCase {
    const char* why;
    Way way;
    double target;  // seconds from the stream's start
};

// Pictures shown or skipped (late pictures may be skipped on purpose) from
// the seek (or the open) to the end.
int PicturesFromTheTarget(const std::string& clip, const TsSeekCase& c)
{
    PlayerEvents events;
    NullSurface surface(&events);
    if (c.way != Way::PlaylistSeek) {
        FFPEventSink sink = events.Sink();
        PlayerCore* core = ffp_open(clip.c_str(), c.way == Way::StartAt ? c.target : 0, nullptr, 1, &surface, &sink);
        EXPECT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
        FFPStats before{};
        if (c.way == Way::Seek) {
            ffp_pause(core);
            EXPECT_TRUE(events.WaitFor(FFP_EVENT_PAUSED));
            before = ffp_stats(core);
            ffp_seek(core, c.target);
            EXPECT_TRUE(events.WaitFor(FFP_EVENT_SEEK));
            ffp_play(core);
        }
        EXPECT_TRUE(events.WaitFor(FFP_EVENT_END, 30));
        FFPStats after = ffp_stats(core);
        ffp_close(core);
        return after.frames_shown + after.frames_skipped - before.frames_shown - before.frames_skipped;
    }
    std::string folder = clip.substr(0, clip.rfind('/'));
    RangeFileServer server(folder);
    TempDir job;
    WriteFileBytes(job.file("1.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.000,\n" +
                                           server.url(clip.substr(clip.rfind('/'))) + "\n#EXT-X-ENDLIST\n");
    RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
    FFPlayerHandle* handle = ffpl_open(manager, job.file("1.m3u8").c_str(), 0, 0, &surface);
    EXPECT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
    ffpl_pause(handle);
    EXPECT_TRUE(events.WaitFor(FFP_EVENT_PAUSED));
    FFPStats before = ffpl_stats(handle);
    ffpl_seek(handle, c.target);
    EXPECT_TRUE(events.WaitUntil([](const std::vector<PlayerEvents::Event>& all) {
        for (auto& e : all)
            if (e.code == FFP_EVENT_SEEK && e.arg == 0)
                return true;
        return false;
    }));
    ffpl_play(handle);
    EXPECT_TRUE(events.WaitFor(FFP_EVENT_END, 30));
    FFPStats after = ffpl_stats(handle);
    ffpl_close(handle);
    return after.frames_shown + after.frames_skipped - before.frames_shown - before.frames_skipped;
}

TEST(SeekLanding, TsWithAStartOffsetLandsAtOrBeforeTheTarget)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string clip = ReorderedTs();
    ASSERT_FALSE(clip.empty());
    const TsSeekCase cases[] = {
        {"a seek to 0", Way::Seek, 0},
        {"a seek between the input's start and its first picture", Way::Seek, 0.01},
        {"a start position between the input's start and its first picture", Way::StartAt, 0.01},
        {"a seek to 0 in a playlist", Way::PlaylistSeek, 0},
    };
    for (const TsSeekCase& c : cases) {
        SCOPED_TRACE(c.why);
        int pictures = PicturesFromTheTarget(clip, c);
        EXPECT_GE(pictures, int((6 - c.target) * 30) - 10);
        EXPECT_LE(pictures, 182);
    }
}

}  // namespace
