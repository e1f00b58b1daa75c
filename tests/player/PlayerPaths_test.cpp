// The path and address rules of the player screen.
#include "content/Setting.h"
#include "support/temp_dir.h"
#include "ui/player/PlayerPaths.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

TEST(PlayerPaths, LiveEndIsReadOnlyWhenTheAddressNamesIt)
{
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
    for (const Case& c : cases)
        EXPECT_EQ(PlayerPaths::liveEndTime(c.url), c.end) << c.url;
}

TEST(PlayerPaths, TitlePrefixAndMediaType)
{
    // A leading 视频 is stripped together with at most one following separator (full-width colon,
    // hyphen or colon); a 视频 that is not at the start stays.
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频：新闻联播"), "新闻联播");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频-新闻"), "新闻");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频:新闻"), "新闻");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("视频新闻"), "新闻");
    EXPECT_EQ(PlayerPaths::titleWithoutPrefix("新闻视频"), "新闻视频");
    // Only a local .m3u8 path gives 1; a web playlist address gives 0, like an mp4.
    EXPECT_EQ(PlayerPaths::mediaTypeFor("/a/1.m3u8"), 1);
    EXPECT_EQ(PlayerPaths::mediaTypeFor("/a/clip.mp4"), 0);
    EXPECT_EQ(PlayerPaths::mediaTypeFor("https://a.example/live.m3u8?x=1"), 0) << "web playlists go to FFmpeg";
}

TEST(PlayerPaths, OnlyThePlayersOwnPlaylistsAreDeleted)
{
    TempDir home;
    // Pointing VEXA_HOME at the temp folder makes getVideoCachePath resolve inside it.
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
    // A path that climbs out of the cache with .., or an address that embeds the cache path, does
    // not count as the player's own, although its text contains the cache path.
    EXPECT_FALSE(PlayerPaths::isOwnTemporaryPlaylist(cache + "/../mine.m3u8"));
    EXPECT_FALSE(PlayerPaths::isOwnTemporaryPlaylist("http://a.example" + cache + "/9/9.m3u8"));

    PlayerPaths::removeTemporaryPlaylist(users, RefPtr<VPlaylistCatchManager>());
    PlayerPaths::removeTemporaryPlaylist(own, RefPtr<VPlaylistCatchManager>());
    // Removal runs on the global thread pool, so the test waits for it. Removing the player's own
    // playlist also takes its folder along with the segment file.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(std::filesystem::exists(users));
    EXPECT_FALSE(std::filesystem::exists(cache + "/9")) << "the segments' folder stayed";
}
