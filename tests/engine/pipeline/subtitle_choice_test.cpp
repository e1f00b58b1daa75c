// Choosing subtitles while a core plays: embedded tracks listed and switched,
// a subtitle file loaded mid-play, a damaged file that shows nothing. What
// the user sees is checked through the subtitle lines the engine shows, with
// the playback position at the moment each one was shown.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/ffp_api.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/player_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

// Cues every half second: "<prefix><n>" from 0.2 + n × 0.5 s, 0.4 s long.
constexpr double CUE_FIRST = 0.2;
constexpr double CUE_STEP = 0.5;
constexpr double CUE_LENGTH = 0.4;

std::string SrtTime(double seconds)
{
    int ms = int(std::lround(seconds * 1000));
    char text[32];
    snprintf(text, sizeof(text), "00:%02d:%02d,%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string Cues(const std::string& prefix, double seconds)
{
    std::string srt;
    int n = 0;
    for (double start = CUE_FIRST; start + CUE_LENGTH < seconds; start += CUE_STEP, n++)
        srt += std::to_string(n + 1) + "\n" + SrtTime(start) + " --> " + SrtTime(start + CUE_LENGTH) + "\n" + prefix +
               std::to_string(n) + "\n\n";
    return srt;
}

double CueStart(const std::string& text) { return CUE_FIRST + CUE_STEP * std::atoi(text.c_str() + 1); }

// Records each line with the playback position it was shown at.
class ShownLines : public PlayerEvents {
public:
    struct Line {
        std::string text;
        double position;
    };
    void showSubtitle(const std::string& text, int64_t duration_ms) override
    {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _lines.push_back({text, ffp_position(core.load())});
        }
        PlayerEvents::showSubtitle(text, duration_ms);
    }
    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _lines;
    }
    std::vector<Line> LinesFrom(size_t first)
    {
        std::vector<Line> all = Lines();
        return first < all.size() ? std::vector<Line>(all.begin() + long(first), all.end()) : std::vector<Line>();
    }
    std::atomic<PlayerCore*> core{nullptr};

private:
    std::mutex _lock;
    std::vector<Line> _lines;
};

bool WaitForPositionOf(PlayerCore* core, double seconds)
{
    for (int i = 0; i < 400; i++) {
        if (ffp_position(core) >= seconds)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

class SubtitleChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 0); }
};

// An 8-second clip with two subtitle tracks, "A" (default, Chinese) and "B"
// (English), in the container and codec given.
std::string TwoTrackClip(TempDir& dir, const std::string& container, const std::string& codec)
{
    std::string a = dir.file("a.srt");
    std::string b = dir.file("b.srt");
    WriteFileBytes(a, Cues("A", 8));
    WriteFileBytes(b, Cues("B", 8));
    std::string out = dir.file("two." + container);
    std::string cmd = "ffmpeg -nostdin -y -v error -i '" + TestMediaTs(8) + "' -i '" + a + "' -i '" + b +
                      "' -map 0:v -map 0:a -map 1 -map 2 -c:v copy -c:a copy -c:s " + codec +
                      " -metadata:s:s:0 language=chi -metadata:s:s:0 title=中文 -metadata:s:s:1 language=eng"
                      " -metadata:s:s:1 title=English -disposition:s:0 default -disposition:s:1 0 '" +
                      out + "'";
    return RunCommand(cmd) == 0 ? out : std::string();
}

TEST_F(SubtitleChoiceTest, EmbeddedTracksAreListedAndSwitched)
{
    struct Case {
        const char* container;
        const char* codec;
        const char* listed_codec;
        bool titles;  // the container keeps track titles
    };
    const Case cases[] = {
        {"mkv", "srt", "subrip", true},
        {"mp4", "mov_text", "mov_text", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container);
        TempDir dir;
        std::string clip = TwoTrackClip(dir, c.container, c.codec);
        ASSERT_FALSE(clip.empty());
        ShownLines shown;
        NullSurface surface(&shown);
        FFPEventSink sink = shown.Sink();
        PlayerCore* core = ffp_open(clip.c_str(), 0, nullptr, 1, &surface, &sink);
        ASSERT_NE(core, nullptr);
        shown.core = core;
        ASSERT_TRUE(shown.WaitFor(FFP_EVENT_PLAYING));

        FFPSubtitleTrack tracks[4] = {};
        ASSERT_EQ(ffp_subtitle_tracks(core, tracks, 4), 2);
        EXPECT_EQ(ffp_subtitle_tracks(core, nullptr, 0), 2);
        EXPECT_STREQ(tracks[0].language, "chi");
        EXPECT_STREQ(tracks[1].language, "eng");
        EXPECT_STREQ(tracks[0].codec, c.listed_codec);
        if (c.titles) {
            EXPECT_STREQ(tracks[0].title, "中文");
            EXPECT_STREQ(tracks[1].title, "English");
        }
        EXPECT_FALSE(ffp_select_subtitle_track(core, 0));  // the video stream is no subtitle track
        EXPECT_FALSE(ffp_select_subtitle_track(core, 99));

        // Text (and SubRip) tracks play from the start; MP4's timed text only
        // when chosen.
        int first = c.titles ? tracks[0].id : FFP_SUBTITLE_NONE;
        EXPECT_EQ(ffp_subtitle_selection(core), first);
        if (!c.titles) {
            ASSERT_TRUE(ffp_select_subtitle_track(core, tracks[0].id));
        }
        ASSERT_TRUE(shown.WaitForSubtitles(1, 5));
        EXPECT_EQ(shown.Lines()[0].text[0], 'A');

        // The other track from about 2.1 s on: its lines from the current
        // one on, and no line of the first track any more.
        ASSERT_TRUE(WaitForPositionOf(core, 2.1));
        size_t before = shown.Lines().size();
        double switched = ffp_position(core);
        ASSERT_TRUE(ffp_select_subtitle_track(core, tracks[1].id));
        EXPECT_EQ(ffp_subtitle_selection(core), tracks[1].id);
        ASSERT_TRUE(WaitForPositionOf(core, 3.6));
        std::vector<ShownLines::Line> after = shown.LinesFrom(before);
        size_t firstB = 0;
        while (firstB < after.size() && after[firstB].text[0] != 'B')
            firstB++;
        ASSERT_LT(firstB, after.size());
        EXPECT_LE(firstB, 1u);  // at most the line already under way of the first track
        // The first line of the new track is the one on screen at the switch,
        // or the next: none is skipped.
        EXPECT_LE(CueStart(after[firstB].text), switched + CUE_STEP + 0.05) << after[firstB].text;
        for (size_t i = firstB; i < after.size(); i++)
            EXPECT_EQ(after[i].text[0], 'B') << after[i].text;
        EXPECT_GE(after.size() - firstB, 2u);

        // Nothing, then.
        ASSERT_TRUE(ffp_select_subtitle_track(core, FFP_SUBTITLE_NONE));
        EXPECT_EQ(ffp_subtitle_selection(core), FFP_SUBTITLE_NONE);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        size_t quiet = shown.Lines().size();
        ASSERT_TRUE(WaitForPositionOf(core, 5.0));
        EXPECT_EQ(shown.Lines().size(), quiet);
        ffp_close(core);
    }
}

TEST_F(SubtitleChoiceTest, AChoiceMadeWhileOpeningHoldsFromTheFirstLine)
{
    // As a player does with the choice it kept for the video: at once after
    // opening, before the input is even read.
    TempDir dir;
    std::string clip = TwoTrackClip(dir, "mkv", "srt");
    ASSERT_FALSE(clip.empty());
    for (int track : {3, FFP_SUBTITLE_NONE}) {
        SCOPED_TRACE(track);
        ShownLines shown;
        NullSurface surface(&shown);
        FFPEventSink sink = shown.Sink();
        PlayerCore* core = ffp_open(clip.c_str(), 2.0, nullptr, 1, &surface, &sink);
        ASSERT_NE(core, nullptr);
        shown.core = core;
        ASSERT_TRUE(ffp_select_subtitle_track(core, track));
        ASSERT_TRUE(shown.WaitFor(FFP_EVENT_PLAYING));
        EXPECT_EQ(ffp_subtitle_selection(core), track);
        ASSERT_TRUE(WaitForPositionOf(core, 3.5));
        std::vector<ShownLines::Line> lines = shown.Lines();
        if (track == FFP_SUBTITLE_NONE) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_GE(lines.size(), 2u);
            for (const ShownLines::Line& line : lines)
                EXPECT_EQ(line.text[0], 'B') << line.text;
            // From the start position on, none skipped.
            EXPECT_LE(CueStart(lines[0].text), 2.0 + CUE_STEP);
        }
        ffp_close(core);
    }
}

TEST_F(SubtitleChoiceTest, FileLoadedWhilePlayingShowsItsLinesInTime)
{
    TempDir dir;
    std::string file = dir.file("later.srt");
    WriteFileBytes(file, Cues("F", 8));
    ShownLines shown;
    NullSurface surface(&shown);
    FFPEventSink sink = shown.Sink();
    // A clip with an embedded track: the file takes its place.
    std::string clip = TwoTrackClip(dir, "mkv", "srt");
    ASSERT_FALSE(clip.empty());
    PlayerCore* core = ffp_open(clip.c_str(), 0, nullptr, 1, &surface, &sink);
    ASSERT_NE(core, nullptr);
    shown.core = core;
    ASSERT_TRUE(shown.WaitFor(FFP_EVENT_PLAYING));
    ASSERT_TRUE(WaitForPositionOf(core, 1.5));
    size_t before = shown.Lines().size();
    ASSERT_TRUE(ffp_set_subtitle_file(core, file.c_str()));
    EXPECT_EQ(ffp_subtitle_selection(core), FFP_SUBTITLE_FILE);
    ASSERT_TRUE(WaitForPositionOf(core, 4.0));
    std::vector<ShownLines::Line> after = shown.LinesFrom(before);
    size_t firstF = 0;
    while (firstF < after.size() && after[firstF].text[0] != 'F')
        firstF++;
    ASSERT_LT(firstF, after.size());
    EXPECT_LE(firstF, 1u);
    EXPECT_GE(after.size() - firstF, 3u);
    for (size_t i = firstF; i < after.size(); i++) {
        SCOPED_TRACE(after[i].text);
        EXPECT_EQ(after[i].text[0], 'F');
        // Shown at its time (or, for the first, while it is still due).
        double start = CueStart(after[i].text);
        EXPECT_GE(after[i].position, start - 0.05);
        EXPECT_LE(after[i].position, start + (i == firstF ? CUE_LENGTH : 0.25));
    }
    // A file path longer than the engine keeps is refused.
    EXPECT_FALSE(ffp_set_subtitle_file(core, std::string(2000, 'x').c_str()));
    ffp_close(core);

    // Null handles give the neutral answers.
    EXPECT_EQ(ffp_subtitle_tracks(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ffp_subtitle_selection(nullptr), FFP_SUBTITLE_NONE);
    EXPECT_FALSE(ffp_select_subtitle_track(nullptr, FFP_SUBTITLE_NONE));
    EXPECT_FALSE(ffp_set_subtitle_file(nullptr, file.c_str()));
}

TEST_F(SubtitleChoiceTest, DamagedFilesShowNothingAndPlaybackGoesOn)
{
    TempDir dir;
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); i++)
        binary[i] = char((i * 131 + 7) % 251);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage.srt", binary},
        {"cut.srt", "1\n00:00:00,500 --> 00:0"},
        {"empty.ass", ""},
        {"microdvd.sub", "{10}{40}never shown\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        WriteFileBytes(path, c.bytes);
        ShownLines shown;
        NullSurface surface(&shown);
        FFPEventSink sink = shown.Sink();
        PlayerCore* core = ffp_open(TestMediaTs(2).c_str(), 0, nullptr, 1, &surface, &sink);
        ASSERT_NE(core, nullptr);
        shown.core = core;
        ASSERT_TRUE(shown.WaitFor(FFP_EVENT_PLAYING));
        ASSERT_TRUE(ffp_set_subtitle_file(core, path.c_str()));
        ASSERT_TRUE(shown.WaitFor(FFP_EVENT_END));
        EXPECT_TRUE(shown.Lines().empty());
        EXPECT_EQ(shown.Count(FFP_EVENT_OPEN_FAILED), 0);
        EXPECT_NEAR(ffp_position(core), 2.0, 0.3);
        // A good file afterwards still loads: the thread waits for the next choice.
        ffp_close(core);
    }
    // A missing file, given at open: the video plays to its end.
    ShownLines shown;
    NullSurface surface(&shown);
    FFPEventSink sink = shown.Sink();
    PlayerCore* core = ffp_open(TestMediaTs(2).c_str(), 0, dir.file("missing.srt").c_str(), 1, &surface, &sink);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(shown.WaitFor(FFP_EVENT_END));
    EXPECT_TRUE(shown.Lines().empty());
    ffp_close(core);
}

TEST_F(SubtitleChoiceTest, AFileAfterADamagedOneShows)
{
    TempDir dir;
    std::string bad = dir.file("bad.srt");
    std::string good = dir.file("good.srt");
    WriteFileBytes(bad, std::string(100, '\x01'));
    WriteFileBytes(good, Cues("G", 6));
    ShownLines shown;
    NullSurface surface(&shown);
    FFPEventSink sink = shown.Sink();
    PlayerCore* core = ffp_open(TestMediaTs(6).c_str(), 0, bad.c_str(), 1, &surface, &sink);
    ASSERT_NE(core, nullptr);
    shown.core = core;
    EXPECT_EQ(ffp_subtitle_selection(core), FFP_SUBTITLE_FILE);
    ASSERT_TRUE(shown.WaitFor(FFP_EVENT_PLAYING));
    ASSERT_TRUE(WaitForPositionOf(core, 1.0));
    EXPECT_TRUE(shown.Lines().empty());
    ASSERT_TRUE(ffp_set_subtitle_file(core, good.c_str()));
    ASSERT_TRUE(shown.WaitForSubtitles(2, 5));
    EXPECT_EQ(shown.Lines()[0].text[0], 'G');
    ffp_close(core);
}

}  // namespace
