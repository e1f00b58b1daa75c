// The path and address rules of the player screen.
#include "app/content/Setting.h"
#include "engine/download/job_desc.h"
#include "tests/support/temp_dir.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/PlayerPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// The cases expect liveEndTime to read a value only from an "end" query parameter made wholly of
// digits; "weekend=5", an empty "end=" and "end=12x" all give no end, like an address with no
// "end" at all.
TEST(PlayerPaths, LiveEndIsReadOnlyWhenTheAddressNamesIt)
{
    // An address paired with the end it should yield; nullopt stands for an address that names no
    // end.
    struct Case {
        const char* url;
        std::optional<int64_t> end;
    } cases[] = {{"http://live.example/r/1.m3u8?start=100&end=1700000000", 1700000000},
                 {"http://live.example/r/1.m3u8?end=42", 42},
                 {"http://live.example/r/1.m3u8", std::nullopt},  // a live channel: no end, plays
                 {"http://live.example/r/1.m3u8?start=100", std::nullopt},
                 {"http://live.example/r/1.m3u8?weekend=5", std::nullopt},
                 {"http://live.example/r/1.m3u8?end=", std::nullopt},
                 {"http://live.example/r/1.m3u8?end=12x", std::nullopt}};
    // The address goes with each failure so the case that broke is named.
    for (const Case& c : cases)
        EXPECT_EQ(PlayerPaths::liveEndTime(c.url), c.end) << c.url;
}

// The cases expect a leading "视频" to be dropped, with the "：", "-" or ":" after it when there is
// one, while a trailing "视频" is kept.
TEST(PlayerPaths, TitlePrefixAndMediaType)
{
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频：新闻联播"), "新闻联播");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频-新闻"), "新闻");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频:新闻"), "新闻");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频新闻"), "新闻");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("新闻视频"), "新闻视频");
}

// mediaTypeFor is expected to give 1 for playlists with web entries, kept downloads and missing
// files, and 0 for local recordings, variant lists and plain media files; webPlaylistFolder should
// be non-empty only for http or https addresses ending in .m3u8, whatever their letter case.
TEST(PlayerPaths, PlaylistsOfWebEntriesGoToThePlaylistPlayerAndLocalRecordingsToFFmpeg)
{
    TempDir home;
    // The final argument 1 makes setenv overwrite any VEXA_HOME already set, whether by an earlier
    // test or by the environment.
    setenv("VEXA_HOME", home.path().c_str(), 1);
    const std::string web = home.path() + "/parts.m3u8";
    // One entry is an absolute http address and the other is relative; the case still expects type
    // 1.
    std::ofstream(web) << "#EXTM3U\n#EXTINF:10,\nhttp://media.example/a.ts\n#EXTINF:10,\nb.ts\n#EXT-X-ENDLIST\n";
    const std::string recording = home.path() + "/rec.m3u8";
    // Both entries are files on disk, one relative and one absolute, and the playlist has no
    // ENDLIST line.
    std::ofstream(recording) << "#EXTM3U\n#EXTINF:4,\nrec0.ts\n#EXTINF:4,\n" << home.path() << "/rec1.ts\n";
    const std::string variants = home.path() + "/master.m3u8";
    std::ofstream(variants) << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n";
    // A kept download with the origin's relative addresses: its job plays it.
    std::filesystem::create_directories(home.path() + "/job");
    const std::string kept = home.path() + "/job/1.m3u8";
    std::ofstream(kept) << "#EXTM3U\n#EXTINF:4,\nseg000.ts\n#EXT-X-ENDLIST\n";
    // The desc file beside the playlist carries the origin address, and the case expects it to
    // make this relative-entry playlist type 1.
    std::ofstream(home.path() + "/job/desc") << job_desc_encode("http://media.example/v/index.m3u8", 1, {});
    struct Case {
        std::string path;
        int mediaType;
        bool webFolder;
    } cases[] = {{web, 1, false},
                 {recording, 0, false},   // segments on disk: FFmpeg's reader resolves them
                 {variants, 0, false},
                 {kept, 1, false},
                 {"/a/missing.m3u8", 1, false},  // the playlist player reports the failure
                 {"/a/clip.mp4", 0, false},
                 {"https://a.example/vod.m3u8?x=1", 1, true},
                 {"HTTP://a.example/vod.M3U8", 1, true},
                 {"http://a.example/clip.mp4", 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerPaths::mediaTypeFor(c.path), c.mediaType) << c.path;
        EXPECT_EQ(!PlayerPaths::webPlaylistFolder(c.path).empty(), c.webFolder) << c.path;
    }
    // The folder depends on the whole address, query included: the same address twice gives one
    // folder, while x=2 gives another.
    const std::string folder = PlayerPaths::webPlaylistFolder("https://a.example/vod.m3u8?x=1");
    EXPECT_EQ(folder, PlayerPaths::webPlaylistFolder("https://a.example/vod.m3u8?x=1")) << "the same address, the same folder";
    EXPECT_NE(folder, PlayerPaths::webPlaylistFolder("https://a.example/vod.m3u8?x=2"));
    EXPECT_TRUE(PlayerPaths::isOwnTemporaryPlaylist(folder + "1.m3u8")) << "under the player's cache folder";
}

// Cases for isOwnTemporaryPlaylist: a path that climbs out of the cache with "..", or the cache
// path inside an http address, must not count as the player's own.
TEST(PlayerPaths, OnlyThePlayersOwnPlaylistsAreDeleted)
{
    TempDir home;
    setenv("VEXA_HOME", home.path().c_str(), 1);
    const std::string cache = Setting::getVideoCachePath();
    std::filesystem::create_directories(cache + "/9");
    const std::string own = cache + "/9/9.m3u8";
    std::ofstream(own) << "#EXTM3U\n";
    std::ofstream(cache + "/9/seg.item") << "x";
    const std::string users = home.path() + "/mine.m3u8";
    std::ofstream(users) << "#EXTM3U\n";

    EXPECT_TRUE(PlayerPaths::isOwnTemporaryPlaylist(own));
    EXPECT_FALSE(PlayerPaths::isOwnTemporaryPlaylist(users));
    EXPECT_FALSE(PlayerPaths::isOwnTemporaryPlaylist(cache + "/../mine.m3u8"));
    EXPECT_FALSE(PlayerPaths::isOwnTemporaryPlaylist("http://a.example" + cache + "/9/9.m3u8"));

    // With an empty catch manager, the user's playlist must survive, while the player's own goes
    // together with its numbered folder and the segment in it.
    PlayerPaths::removeTemporaryPlaylist(users, RefPtr<VPlaylistCatchManager>());
    PlayerPaths::removeTemporaryPlaylist(own, RefPtr<VPlaylistCatchManager>());
    // The file checks come only after drain, since they expect EngineCloser's queued work to have
    // finished.
    EngineCloser::instance().drain();
    EXPECT_TRUE(std::filesystem::exists(users));
    EXPECT_FALSE(std::filesystem::exists(cache + "/9")) << "the segments' folder stayed";
}
