#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/ffpl_api.h"
#include "engine/support/ffp_clock.h"
#include "tests/support/player_events.h"
#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

// True once a seek has ended (310 with 0) and a position followed it.
bool SeekEndedAndPlayed(const std::vector<PlayerEvents::Event>& events)
{
    bool ended = false;
    for (auto& e : events) {
        ended = ended || (e.code == FFP_EVENT_SEEK && e.arg == 0);
        if (ended && e.code == FFP_EVENT_POSITION)
            return true;
    }
    return false;
}

// The first position after the last seek end, -1 when none.
int64_t FirstPositionAfterSeek(const std::vector<PlayerEvents::Event>& events)
{
    int64_t position = -1;
    for (auto& e : events) {
        if (e.code == FFP_EVENT_SEEK && e.arg == 0)
            position = -1;
        else if (e.code == FFP_EVENT_POSITION && position < 0)
            position = e.arg;
    }
    return position;
}

// Three 2-second entries of one continuous HLS stream, served over HTTP.
class PlaylistPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        std::string source = TestMediaTs(6);
        _media = std::make_unique<TempDir>();
        std::string cmd = "ffmpeg -nostdin -y -v error -i '" + source +
                          "' -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                          _media->file("seg%d.ts") + "' '" + _media->file("index.m3u8") + "'";
        ASSERT_EQ(RunCommand(cmd), 0);
        _server = std::make_unique<RangeFileServer>(_media->path());
    }

    // A local playlist naming the served entries; `flags` marks entries after
    // a discontinuity.
    std::string WritePlaylist(const std::vector<bool>& flags = {false, false, false}, const std::string& extra_tags = "")
    {
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + extra_tags;
        for (size_t i = 0; i < flags.size(); i++) {
            if (flags[i])
                text += "#EXT-X-DISCONTINUITY\n";
            text += "#EXTINF:2.000,\n" + _server->url("/seg" + std::to_string(i) + ".ts") + "\n";
        }
        text += "#EXT-X-ENDLIST\n";
        std::string path = _job.file("1.m3u8");
        WriteFileBytes(path, text);
        return path;
    }

    // A local playlist of served files by name; a true flag puts a
    // discontinuity before the entry.
    std::string WriteEntries(const std::vector<std::pair<std::string, bool>>& entries)
    {
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
        for (auto& [name, flag] : entries) {
            if (flag)
                text += "#EXT-X-DISCONTINUITY\n";
            text += "#EXTINF:2.000,\n" + _server->url("/" + name) + "\n";
        }
        text += "#EXT-X-ENDLIST\n";
        std::string path = _job.file("1.m3u8");
        WriteFileBytes(path, text);
        return path;
    }

    // A failed assertion must not leave a handle playing into the next test.
    void TearDown() override { ffpl_close(_handle); }

    FFPlayerHandle* Open(const std::string& playlist, double start = 0)
    {
        _handle = ffpl_open(_manager, playlist.c_str(), start, 0, &_surface);
        return _handle;
    }
    // The second entry sends a few bytes and then stalls until the server
    // stops: a read that reaches it waits there.
    void StallSecondEntry()
    {
        RangeFileServer::Fault stall;
        stall.stall = true;
        stall.stall_after = 1000;
        _server->SetFault("/seg1.ts", stall);
    }

    // Plays the first entry out so that the read waits in the stalled second.
    FFPlayerHandle* PlayIntoTheStall()
    {
        StallSecondEntry();
        FFPlayerHandle* handle = Open(WritePlaylist(), 0);
        if (handle && _events.WaitFor(FFP_EVENT_PLAYING))
            ffp_sleep_us(3000000);
        return handle;
    }

    void Close()
    {
        ffpl_close(_handle);
        _handle = nullptr;
    }

    FFPlayerHandle* _handle = nullptr;
    std::unique_ptr<TempDir> _media;
    std::unique_ptr<RangeFileServer> _server;
    TempDir _job;
    RefPtr<VPlaylistCatchManager> _manager = MakeRef<VPlaylistCatchManager>();
    PlayerEvents _events;
    NullSurface _surface{&_events};
};

TEST_F(PlaylistPlayerTest, UnflaggedEntriesPlayAsOneStream)
{
    FFPlayerHandle* handle = Open(WritePlaylist(), 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_PLAYING));
    EXPECT_EQ(ffpl_video_width(handle), 320);
    EXPECT_EQ(ffpl_duration(handle), 6);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END, 30));
    EXPECT_EQ(_events.Count(FFP_EVENT_OPENED), 1);  // one resource for the whole playlist
    EXPECT_EQ(_events.Count(FFP_EVENT_END), 1);
    auto positions = _events.Args(FFP_EVENT_POSITION);
    ASSERT_GE(positions.size(), 4u);
    for (size_t i = 1; i < positions.size(); i++)
        EXPECT_GE(positions[i], positions[i - 1]);
    EXPECT_GE(positions.back(), 4800);
    EXPECT_NEAR(ffpl_position(handle), 6.0, 0.05);  // the end of the last entry, not its length
    // Late playback skips pictures on purpose: counted together with the
    // shown ones, a lost or doubled picture still shows.
    FFPStats stats = ffpl_stats(handle);
    EXPECT_NEAR(stats.frames_shown + stats.frames_skipped, 150, 12);
    EXPECT_EQ(_surface.frames(), stats.frames_shown);
    EXPECT_EQ(ffpl_close(handle), &_surface);
    _handle = nullptr;
}

TEST_F(PlaylistPlayerTest, FlaggedEntriesReopenAndEndOnlyAtTheLast)
{
    FFPlayerHandle* handle = Open(WritePlaylist({false, true, true}), 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END, 30));
    EXPECT_EQ(_events.Count(FFP_EVENT_END), 1);
    EXPECT_EQ(_events.Count(FFP_EVENT_PLAYING), 3);  // one core per entry
    auto all = _events.Events();
    EXPECT_EQ(all.back().code, FFP_EVENT_END);
    auto positions = _events.Args(FFP_EVENT_POSITION);
    ASSERT_FALSE(positions.empty());
    EXPECT_GE(positions.back(), 4000);
    Close();
}

TEST_F(PlaylistPlayerTest, SeeksWithinAndAcrossEntries)
{
    FFPlayerHandle* handle = Open(WritePlaylist({false, true, true}), 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(_events.WaitForPosition(300));
    ffpl_seek(handle, 4.5);  // into the third entry
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_SEEK, 20, 2));
    ASSERT_TRUE(_events.WaitForPosition(4400));
    EXPECT_GE(ffpl_position(handle), 4.0);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END, 30));

    // Played to the end, the last entry opens again for a seek into it.
    ffpl_seek(handle, 5.0);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END, 30, 2));
    int64_t landed = FirstPositionAfterSeek(_events.Events());
    EXPECT_GE(landed, 4900);
    EXPECT_LE(landed, 6000);
    Close();
}

TEST_F(PlaylistPlayerTest, SeekMadeAtOnceOnPlayingIsCarriedOut)
{
    std::string playlist = WritePlaylist();
    for (int run = 0; run < 5; run++) {
        SCOPED_TRACE(run);
        PlayerEvents events;
        NullSurface surface{&events};
        _handle = ffpl_open(_manager, playlist.c_str(), 0, 0, &surface);
        ASSERT_NE(_handle, nullptr);
        struct Closer {
            std::function<void()> close;
            ~Closer() { close(); }  // before `surface` goes
        } closer{[this] { Close(); }};
        ASSERT_TRUE(events.WaitFor(FFP_EVENT_PLAYING));
        ffpl_seek(_handle, 4.5);
        ASSERT_TRUE(events.WaitUntil(SeekEndedAndPlayed, 30));
        // The entry opens at its keyframe before the target.
        int64_t landed = FirstPositionAfterSeek(events.Events());
        EXPECT_GE(landed, 3900);
        EXPECT_LE(landed, 5600);
    }
}

// Entries of 2, 2 and 8 seconds joined into one stream: the read thread has
// joined the long last one long before playback reaches it. The joined stream
// addresses only the bytes of the entry read now, so a seek into that entry
// must open it on its own rather than seek in the joined stream.
TEST_F(PlaylistPlayerTest, SeekIntoAJoinedEntryLandsAtTheTarget)
{
    TempDir media;
    std::string cmd = "ffmpeg -nostdin -y -v error -i '" + TestMediaTs(12) +
                      "' -c copy -f segment -segment_times 2,4 -segment_format mpegts '" + media.file("part%d.ts") + "'";
    ASSERT_EQ(RunCommand(cmd), 0);
    RangeFileServer server(media.path());
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:8\n";
    for (int i = 0; i < 3; i++)
        text += std::string(i < 2 ? "#EXTINF:2.000,\n" : "#EXTINF:8.000,\n") +
                server.url("/part" + std::to_string(i) + ".ts") + "\n";
    text += "#EXT-X-ENDLIST\n";
    ASSERT_TRUE(WriteFileBytes(_job.file("parts.m3u8"), text));

    FFPlayerHandle* handle = Open(_job.file("parts.m3u8"), 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(_events.WaitForPosition(300));
    ffpl_seek(handle, 10.5);
    ASSERT_TRUE(_events.WaitUntil(SeekEndedAndPlayed, 30));
    // Keyframes come each second: the picture after the target starts it.
    int64_t landed = FirstPositionAfterSeek(_events.Events());
    EXPECT_GE(landed, 10400);
    EXPECT_LE(landed, 11600);
    EXPECT_EQ(_events.Count(FFP_EVENT_OPEN_FAILED), 0);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END, 30));
    Close();
}

TEST_F(PlaylistPlayerTest, StartPositionPauseAndClose)
{
    FFPlayerHandle* handle = Open(WritePlaylist(), 2.5);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(_events.WaitForPosition(2500));
    ffpl_pause(handle);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_PAUSED));
    double paused = ffpl_position(handle);
    ffp_sleep_us(300000);
    EXPECT_EQ(ffpl_position(handle), paused);
    ffpl_play(handle);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_PLAYING, 20, 2));
    uint64_t before = ffp_now_us();
    Close();
    EXPECT_LT(ffp_now_us() - before, 5000000u);  // a hang check
}

TEST_F(PlaylistPlayerTest, CloseWhileAReadWaitsReturns)
{
    FFPlayerHandle* handle = PlayIntoTheStall();
    ASSERT_NE(handle, nullptr);
    ASSERT_GE(_events.Count(FFP_EVENT_PLAYING), 1);  // again after a buffering pause
    uint64_t before = ffp_now_us();
    Close();
    EXPECT_LT(ffp_now_us() - before, 5000000u);  // about a second; generous for sanitizers
}

// A seek back into an entry on disk while the read waits in a stalled one:
// the waiting read must give way to the seek, not hold it until bytes come.
TEST_F(PlaylistPlayerTest, SeekWhileAReadWaitsInAStalledEntry)
{
    FFPlayerHandle* handle = PlayIntoTheStall();
    ASSERT_NE(handle, nullptr);
    ASSERT_GE(_events.Count(FFP_EVENT_PLAYING), 1);  // again after a buffering pause
    ffpl_seek(handle, 0.5);
    ASSERT_TRUE(_events.WaitUntil(SeekEndedAndPlayed, 30));
    int64_t landed = FirstPositionAfterSeek(_events.Events());
    EXPECT_GE(landed, 0);
    EXPECT_LE(landed, 1600);
    Close();
}

// The download stalls in the second entry, so the third has not started when
// the user seeks into it: the seek moves the download there and plays.
TEST_F(PlaylistPlayerTest, SeekIntoAnEntryNotYetDownloaded)
{
    StallSecondEntry();
    FFPlayerHandle* handle = Open(WritePlaylist({false, true, true}), 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_PLAYING));
    ffpl_seek(handle, 4.5);
    ASSERT_TRUE(_events.WaitUntil(SeekEndedAndPlayed, 30));
    int64_t landed = FirstPositionAfterSeek(_events.Events());
    EXPECT_GE(landed, 3900);
    EXPECT_LE(landed, 5600);
    ASSERT_TRUE(_events.WaitFor(FFP_EVENT_END, 30));
    Close();
}

TEST(PlaylistPlayer, NullHandlesAndRemotePlaylists)
{
    EXPECT_EQ(ffpl_close(nullptr), nullptr);
    ffpl_play(nullptr);
    ffpl_pause(nullptr);
    ffpl_seek(nullptr, 1);
    EXPECT_EQ(ffpl_duration(nullptr), 0);
    EXPECT_EQ(ffpl_position(nullptr), 0);
    EXPECT_EQ(ffpl_video_width(nullptr), 0);
    EXPECT_EQ(ffpl_video_height(nullptr), 0);
    EXPECT_EQ(ffpl_sample_aspect(nullptr), 1.0);
    EXPECT_EQ(ffpl_capture(nullptr), nullptr);

    RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
    RefPtr<CPlaylistPlayer> player = MakeRef<CPlaylistPlayer>();
    player->SetManager(manager);
    EXPECT_FALSE(player->Open("http://127.0.0.1:1/list.m3u8"));
    EXPECT_FALSE(player->Open("/nonexistent/list.m3u8"));
    EXPECT_EQ(ffpl_open(manager, "/nonexistent/list.m3u8", 0, 0, nullptr), nullptr);
}

}  // namespace

namespace {

// Lost entries are skipped while less than a minute of content in a row is
// lost: the playlist plays on to its end instead of failing.
TEST_F(PlaylistPlayerTest, MissingEntriesAreSkippedWithinTheBudget)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> entries;
    };
    const std::vector<Case> cases = {
        {"two missing in a row", {{"seg0.ts", false}, {"gone1.ts", false}, {"gone2.ts", false}, {"seg2.ts", false}}},
        {"missing after a discontinuity", {{"seg0.ts", false}, {"gone1.ts", true}, {"seg2.ts", true}}},
        {"missing first", {{"gone0.ts", false}, {"seg1.ts", true}, {"seg2.ts", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerEvents events;
        NullSurface surface{&events};
        RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
        TempDir job;
        std::string playlist = WriteEntries(c.entries);
        _handle = ffpl_open(manager, playlist.c_str(), 0, 0, &surface);
        ASSERT_NE(_handle, nullptr);
        EXPECT_TRUE(events.WaitFor(FFP_EVENT_END, 60));
        EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 0);
        EXPECT_GE(events.Count(FFP_EVENT_POSITION), 1);
        ffpl_close(_handle);
        _handle = nullptr;
        manager->CloseAll();
    }
}

}  // namespace

namespace {

// Entries encoded one by one (their timestamps restart at 0) join into one
// stream: after a start position or a seek the positions keep rising and
// the same position is not told over and over.
TEST_F(PlaylistPlayerTest, JoinedEntriesWhoseTimestampsRestartKeepRising)
{
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
                             "sine=sample_rate=44100 -t 2 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f mpegts '" +
                             _media->file("own" + std::to_string(i) + ".ts") + "'"),
                  0);
    std::string playlist = WriteEntries({{"own0.ts", false}, {"own1.ts", false}, {"own2.ts", false}});
    struct Case {
        const char* name;
        double start;
        double seek;  // < 0: none
    };
    for (Case c : {Case{"start position", 3, -1}, Case{"seek", 0, 2.5}}) {
        SCOPED_TRACE(c.name);
        PlayerEvents events;
        NullSurface surface{&events};
        RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
        _handle = ffpl_open(manager, playlist.c_str(), c.start, 0, &surface);
        ASSERT_NE(_handle, nullptr);
        if (c.seek >= 0) {
            ASSERT_TRUE(events.WaitForPosition(300));
            ffpl_seek(_handle, c.seek);
        }
        EXPECT_TRUE(events.WaitFor(FFP_EVENT_END, 60));
        // The positions after the start or the seek.
        std::vector<int64_t> positions;
        for (auto& e : events.Events()) {
            if (e.code == FFP_EVENT_SEEK && e.arg == 0)
                positions.clear();
            else if (e.code == FFP_EVENT_POSITION)
                positions.push_back(e.arg);
        }
        ASSERT_GE(positions.size(), 2u);
        // The first report comes from the new place, not the old one. It is
        // told once playback runs again, which a slow machine (sanitizers)
        // may take a few hundred milliseconds to do; where a seek lands is
        // checked on its own elsewhere.
        const double target = (c.seek >= 0 ? c.seek : c.start) * 1000;
        EXPECT_GE(double(positions.front()), target - 100);
        EXPECT_LE(double(positions.front()), target + 1000);
        int repeats = 0;
        for (size_t i = 1; i < positions.size(); i++) {
            EXPECT_GE(positions[i], positions[i - 1]);
            repeats += positions[i] == positions[i - 1];
        }
        EXPECT_LE(repeats, 2);
        EXPECT_GE(positions.back(), 4500);  // told about once a second
        ffpl_close(_handle);
        _handle = nullptr;
        manager->CloseAll();
    }
}

// The figure a player's time label shows follows the pictures, not the
// position events that come once a second, and never steps back at an
// entry's edge.
TEST_F(PlaylistPlayerTest, ThePositionFollowsThePicturesBetweenEvents)
{
    struct Case {
        const char* name;
        std::vector<bool> flags;
    };
    for (const Case& c : {Case{"joined entries", {false, false, false}}, Case{"one core per entry", {false, true, true}}}) {
        SCOPED_TRACE(c.name);
        PlayerEvents events;
        NullSurface surface{&events};
        RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
        _handle = ffpl_open(manager, WritePlaylist(c.flags).c_str(), 0, 0, &surface);
        ASSERT_NE(_handle, nullptr);
        ASSERT_TRUE(events.WaitForPosition(300));
        // Sampled every 20 ms across the first entry's end.
        std::vector<int64_t> changes;  // wall ms between changes of the figure
        int64_t last_change = int64_t(ffp_now_us() / 1000);
        double last = ffpl_position(_handle);
        double lowest_after = last;
        while (ffpl_position(_handle) < 3.5 && int64_t(ffp_now_us() / 1000) - last_change < 5000) {
            ffp_sleep_us(20000);
            double now = ffpl_position(_handle);
            EXPECT_GE(now, lowest_after - 0.05) << "the figure stepped back";
            lowest_after = std::max(lowest_after, now);
            if (now != last) {
                changes.push_back(int64_t(ffp_now_us() / 1000) - last_change);
                last_change = int64_t(ffp_now_us() / 1000);
                last = now;
            }
        }
        ASSERT_GE(changes.size(), 3u);
        std::sort(changes.begin(), changes.end());
        // Once a second would make every change wait about 1000 ms.
        EXPECT_LT(changes[changes.size() / 2], 300) << "the figure moves only with the position events";
        ffpl_close(_handle);
        _handle = nullptr;
        manager->CloseAll();
    }
}

}  // namespace

namespace {

// A web playlist address opens through ffpl_open: the engine fetches it into
// the caller's folder on its own thread and plays it through the job; what
// cannot be fetched ends in 305.
TEST_F(PlaylistPlayerTest, WebPlaylistsOpenThroughTheEngine)
{
    // The media playlist ffmpeg wrote names its entries relatively; a master
    // names it (and a second variant that does not exist) relatively too.
    WriteFileBytes(_media->file("master.m3u8"),
                   "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nindex.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=400000\nlow/missing.m3u8\n");
    WriteFileBytes(_media->file("page.m3u8"), "<html><body>moved</body></html>\n");
    struct Case {
        const char* name;
        std::string path;
        bool plays;
    };
    const std::vector<Case> cases = {
        {"a media playlist", "/index.m3u8", true},
        {"a master playlist plays its first variant", "/master.m3u8", true},
        {"a missing playlist", "/gone.m3u8", false},
        {"a web page in its place", "/page.m3u8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerEvents events;
        NullSurface surface{&events};
        RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
        TempDir folder;
        std::string url = _server->url(c.path);
        uint64_t before = ffp_now_us();
        _handle = ffpl_open(manager, url.c_str(), 0, 0, &surface, folder.path().c_str());
        EXPECT_LT(ffp_now_us() - before, 5000000u);  // returns at once; a hang check, generous for sanitizers
        ASSERT_NE(_handle, nullptr);
        if (c.plays) {
            EXPECT_TRUE(events.WaitFor(FFP_EVENT_END, 60));
            EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 0);
            EXPECT_EQ(ffpl_duration(_handle), 6);
            EXPECT_GE(events.Args(FFP_EVENT_POSITION).back(), 4800);
            // The playlist and the entries were kept in the folder.
            EXPECT_NE(ReadFileBytes(folder.file("0.mav")), "");
        } else {
            EXPECT_TRUE(events.WaitFor(FFP_EVENT_OPEN_FAILED, 30));
            EXPECT_EQ(events.Count(FFP_EVENT_OPENED), 0);
        }
        ffpl_close(_handle);
        _handle = nullptr;
        manager->CloseAll();
    }

    // A web address needs a folder to keep it in.
    EXPECT_EQ(ffpl_open(_manager, _server->url("/index.m3u8").c_str(), 0, 0, &_surface), nullptr);
}

// A web playlist whose server never answers: ffpl_open has returned at once,
// and closing ends the fetch within moments instead of waiting for it.
TEST(PlaylistPlayer, CloseCancelsTheFetchOfAWebPlaylist)
{
    ScriptedReply silence("");
    silence.stall = true;
    ScriptedServer server({silence, silence});
    PlayerEvents events;
    NullSurface surface{&events};
    RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
    TempDir folder;
    FFPlayerHandle* handle =
        ffpl_open(manager, server.url("/list.m3u8").c_str(), 0, 0, &surface, folder.path().c_str());
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 1000 && server.requests().empty(); i++)
        ffp_sleep_us(20000);
    ASSERT_FALSE(server.requests().empty());
    uint64_t before = ffp_now_us();
    EXPECT_EQ(ffpl_close(handle), &surface);
    EXPECT_LT(ffp_now_us() - before, 10000000u);  // a hang check: the fetch would wait 30 s
    EXPECT_EQ(events.Count(FFP_EVENT_OPENED), 0);
    EXPECT_EQ(ReadFileBytes(folder.file("1.m3u8")), "");  // nothing half-saved
}

}  // namespace
