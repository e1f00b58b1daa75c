// Pictures in formats the surface cannot take are converted and shown, the
// media information matches ffprobe's, and the volume scales the samples the
// sound device receives.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api/ffp_api.h"
#include "tests/support/audio_device_removal.h"
#include "tests/support/player_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

// The last argument 0 keeps an SDL audio driver already set in the environment, so only an unset
// one becomes the dummy driver.
class FormatsAndOutputTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 0); }
};

// Runs the command through the shell and returns its standard output; a command that cannot start
// gives an empty string, which the field lookups below treat as missing keys.
std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Colour bars stand still, so any picture of the clip is its first one.
TEST_F(FormatsAndOutputTest, PicturesOfOtherFormatsAreConvertedAndShown)
{
    struct Case {
        const char* name;
        const char* args;
    };
    // Each row makes a two-second 96x64 clip at 10 pictures per second, so 20 pictures, in a pixel
    // layout of its own: 10-bit 4:2:0 and 4:2:2, semi-planar nv12, packed RGBA and single-plane
    // grey.
    const Case cases[] = {
        {"bars10.mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p10le -f matroska"},
        {"bars422_10.mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv422p10le -f matroska"},
        {"barsnv12.nut", "-c:v rawvideo -pix_fmt nv12 -f nut"},
        {"barsrgba.nut", "-c:v rawvideo -pix_fmt rgba -f nut"},
        {"barsgray.nut", "-c:v rawvideo -pix_fmt gray -f nut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string clip =
            TestMedia(c.name, std::string("-f lavfi -i smptebars=size=96x64:rate=10 -t 2 ") + c.args);
        ASSERT_FALSE(clip.empty());
        TempDir dir;
        std::string reference = dir.file("frame.rgba");
        // ffmpeg turns the first picture into raw RGBA as the reference: 96*64*4 = 24576 bytes.
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt rgba '" +
                             reference + "'"),
                  0);
        std::string expected = ReadFileBytes(reference);
        ASSERT_EQ(expected.size(), 96u * 64u * 4u);

        PlayerEvents events;
        NullSurface surface(&events);
        FFPEventSink sink = events.Sink();
        PlayerCore* core = ffp_open(clip.c_str(), 0, nullptr, 1, &surface, &sink);
        ASSERT_NE(core, nullptr);
        // The capture waits for PLAYING so that a picture has been shown.
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
        CapturedImage* image = ffp_capture(core);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->pixels, nullptr);
        ASSERT_EQ(image->width, 96);
        ASSERT_EQ(image->height, 64);
        double difference = 0;
        // Sums the absolute differences over R, G and B, skipping alpha at offset 3; divided by
        // 96*64*3 = 18432 samples, it is the mean error per channel, which must stay under 10 of
        // 255.
        for (int i = 0; i < 96 * 64; i++)
            for (int channel = 0; channel < 3; channel++)
                difference += std::abs(int(image->pixels[i * 4 + channel]) - int(uint8_t(expected[size_t(i) * 4 + channel])));
        // The snapshot passes through 5-6-5 bits: a few steps per channel.
        EXPECT_LT(difference / (96 * 64 * 3), 10.0);
        captured_image_free(image);
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_END));
        EXPECT_EQ(events.Count(FFP_EVENT_UNSUPPORTED_FORMAT), 0);
        FFPStats stats = ffp_stats(core);
        // Late playback skips pictures on purpose: counted together with
        // the shown ones, a lost or doubled picture still shows.
        EXPECT_NEAR(stats.frames_shown + stats.frames_skipped, 20, 3);
        // The surface must have drawn each shown picture once.
        EXPECT_EQ(surface.frames(), stats.frames_shown);
        ffp_close(core);
    }
}

TEST_F(FormatsAndOutputTest, MediaInformationMatchesFfprobe)
{
    struct Case {
        std::string path;
        const char* container;
    };
    const Case cases[] = {
        {TestMediaMp4(2), "mov,mp4,m4a,3gp,3g2,mj2"},
        {TestMediaTs(2), "mpegts"},
        {TestMedia("mono.mkv", "-f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i sine=sample_rate=22050 -t 2 "
                               "-c:v libx264 -preset ultrafast -c:a libopus -ac 1 -f matroska"),
         "matroska,webm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PlayerEvents events;
        FFPEventSink sink = events.Sink();
        PlayerCore* core = ffp_open(c.path.c_str(), 0, nullptr, 1, nullptr, &sink);
        ASSERT_NE(core, nullptr);
        FFPMediaInfo info;
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
        ASSERT_TRUE(ffp_media_info(core, &info));
        std::string probe = CommandOutput(
            "ffprobe -v error -show_entries format=format_name,duration,bit_rate:stream=codec_name,width,height,"
            "avg_frame_rate,sample_rate,channels -of default=noprint_wrappers=1 '" + c.path + "'");
        // "key=value" lines; the nth value of a key (streams in file order).
        auto field = [&](const std::string& key, int nth = 0) {
            size_t at = 0;
            while (at < probe.size()) {
                size_t end = probe.find('\n', at);
                if (end == std::string::npos)
                    end = probe.size();
                std::string line = probe.substr(at, end - at);
                // An rfind at position 0 that returns 0 is a prefix test, so "width=" cannot match
                // inside another key.
                if (line.rfind(key + "=", 0) == 0 && nth-- == 0)
                    return line.substr(key.size() + 1);
                at = end + 1;
            }
            return std::string();
        };
        EXPECT_STREQ(info.container, c.container);
        EXPECT_EQ(info.container, field("format_name"));
        EXPECT_NEAR(info.duration, atof(field("duration").c_str()), 0.05);
        EXPECT_EQ(info.bit_rate, atoll(field("bit_rate").c_str()));
        EXPECT_EQ(std::string(info.video_codec), field("codec_name", 0));
        EXPECT_EQ(std::string(info.audio_codec), field("codec_name", 1));
        EXPECT_EQ(info.width, atoi(field("width").c_str()));
        EXPECT_EQ(info.height, atoi(field("height").c_str()));
        int num = 0, den = 1;
        // avg_frame_rate has the form "30/1"; if the scan fails, den stays 1, so the expected rate
        // is 0 rather than a division by zero.
        sscanf(field("avg_frame_rate").c_str(), "%d/%d", &num, &den);
        EXPECT_NEAR(info.frame_rate, double(num) / den, 0.01);
        EXPECT_EQ(info.sample_rate, atoi(field("sample_rate").c_str()));
        EXPECT_EQ(info.channels, atoi(field("channels").c_str()));
        ffp_close(core);
    }
    FFPMediaInfo none;
    // A null core is refused, and the width read afterwards must still be 0.
    EXPECT_FALSE(ffp_media_info(nullptr, &none));
    EXPECT_EQ(none.width, 0);
}

// SDL's disk driver writes what the device would play: the loudest sample
// at each volume, against the clip's own.
TEST_F(FormatsAndOutputTest, VolumeAndMuteScaleTheSamplesPlayed)
{
    std::string clip = TestMedia("tone.mka", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.5 -ac 2 -c:a pcm_s16le -f matroska");
    struct Case {
        int volume;
        bool muted;
        double share;  // of the full-volume peak
    };
    // Half volume halves the peak while volume 0 and mute silence it; the full-volume row must
    // come first because the later rows compare against its peak.
    const Case cases[] = {{100, false, 1.0}, {50, false, 0.5}, {0, false, 0.0}, {100, true, 0.0}};
    int full_peak = 0;
    for (const Case& c : cases) {
        // The trace shows the volume plus 1000 when muted, so muted full volume appears as 1100.
        SCOPED_TRACE(c.volume + (c.muted ? 1000 : 0));
        TempDir dir;
        std::string samples = dir.file("out.raw");
        std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
        // The disk driver writes what the device would play into the file named by
        // SDL_DISKAUDIOFILE; a new file per case keeps the peaks apart.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", samples.c_str(), 1);
        PlayerEvents events;
        FFPEventSink sink = events.Sink();
        PlayerCore* core = ffp_open(clip.c_str(), 0, nullptr, 1, nullptr, &sink);
        ASSERT_NE(core, nullptr);
        ffp_set_volume(core, c.volume);
        ffp_set_muted(core, c.muted);
        EXPECT_EQ(ffp_volume(core), c.volume);
        bool ended = events.WaitFor(FFP_EVENT_END, 30);
        ffp_close(core);
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        ASSERT_TRUE(ended);
        std::string bytes = ReadFileBytes(samples);
        // 44100 samples per second times 4 bytes (two 16-bit channels), halved: at least half a
        // second of sound must have been written.
        ASSERT_GT(bytes.size(), 44100u * 4u / 2u);
        int peak = 0;
        // Two bytes per sample in host byte order, both channels alike; the peak is the largest
        // magnitude.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            int16_t sample;
            memcpy(&sample, bytes.data() + i, 2);
            peak = std::max(peak, std::abs(int(sample)));
        }
        if (c.volume == 100 && !c.muted) {
            full_peak = peak;
            // Above 1000 the full peak is clearly a real signal, so the silent rows cannot pass
            // because nothing was played at all.
            ASSERT_GT(full_peak, 1000);
        } else {
            // The tolerance is 2% of the full peak plus 1: with a full peak of 32000, half volume
            // must land within 16000 ± 641.
            EXPECT_NEAR(double(peak), c.share * full_peak, full_peak * 0.02 + 1);
        }
    }
    EXPECT_EQ(ffp_volume(nullptr), 0);
}

// The sound device going away (what SDL reports when it is unplugged) is
// told to the screen as 312, once.
TEST_F(FormatsAndOutputTest, ALostSoundDeviceIsReported)
{
    // Three seconds of tone leave time to pull the device while it plays.
    std::string clip = TestMedia("tone3.mka", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -ac 2 -c:a pcm_s16le -f matroska");
    TempDir dir;
    std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    PlayerEvents events;
    NullSurface surface(&events);
    PlayerCore* core = ffp_open(clip.c_str(), 0, nullptr, 1, &surface);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
    uint32_t device = audio_queue_device_id(core->audio_queue);
    // A non-zero id shows a sound device was opened for the clip.
    EXPECT_NE(device, 0u);
    PushAudioDeviceRemoved(device);
    EXPECT_TRUE(events.WaitFor(FFP_EVENT_AUDIO_DEVICE_LOST, 10));
    ffp_close(core);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    // Counted after close, so the loss is reported once even while the core shuts down, with 0 as
    // its argument.
    ASSERT_EQ(events.Count(FFP_EVENT_AUDIO_DEVICE_LOST), 1);
    EXPECT_EQ(events.Args(FFP_EVENT_AUDIO_DEVICE_LOST)[0], 0);
}

}  // namespace
