// Which playlists the playlist player must leave to FFmpeg's own reader: the
// ones whose entries are all files on disk.
#include "engine/api/ffpl_api.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(FfplLocalEntriesOnly, OnlyPlaylistsOfLocalFiles)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;  // empty: no file
        bool localOnly;
    } cases[] = {
        {"relative.m3u8", "#EXTM3U\n#EXTINF:4,\nseg0.ts\n#EXTINF:4,\nsub/seg1.ts\n#EXT-X-ENDLIST\n", true},
        {"absolute.m3u8", "#EXTM3U\n#EXTINF:4,\n/media/seg0.ts\n", true},
        {"web.m3u8", "#EXTM3U\n#EXTINF:4,\nhttp://cdn.example/seg0.ts\n", false},
        {"mixed.m3u8", "#EXTM3U\n#EXTINF:4,\nseg0.ts\n#EXTINF:4,\nHTTPS://cdn.example/seg1.ts\n", false},
        {"master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n", true},
        {"webmaster.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://cdn.example/low.m3u8\n", false},
        {"empty.m3u8", "#EXTM3U\n", false},
        {"notaplaylist.m3u8", "hello\n", false},
        {"missing.m3u8", "", false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/" + c.name;
        if (!c.text.empty())
            std::ofstream(path) << c.text;
        EXPECT_EQ(ffpl_local_entries_only(path.c_str()), c.localOnly) << c.name;
    }
    EXPECT_FALSE(ffpl_local_entries_only("http://cdn.example/index.m3u8"));
    EXPECT_FALSE(ffpl_local_entries_only(""));
    EXPECT_FALSE(ffpl_local_entries_only(nullptr));
}
