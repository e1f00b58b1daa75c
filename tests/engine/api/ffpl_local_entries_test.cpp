// Which playlists the playlist player must leave to FFmpeg's own reader: the
// ones whose entries are all files on disk.
#include "engine/api/ffpl_api.h"
#include "engine/download/job_desc.h"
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

TEST(FfplLocalEntriesOnly, AJobFolderAlwaysPlaysThroughItsJob)
{
    // A kept download names its parts as the origin did, relative or not;
    // its desc, not the look of the addresses, says it is a job's folder.
    TempDir dir;
    const std::string list = dir.file("1.m3u8");
    WriteFileBytes(list, "#EXTM3U\n#EXTINF:4,\nseg000.ts\n#EXTINF:4,\nseg001.ts\n#EXT-X-ENDLIST\n"
                         "#EXT-KAVO-HTTPRANGE:true");
    const std::string master = dir.file("master.m3u8");
    WriteFileBytes(master, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv0/index.m3u8\n");
    EXPECT_TRUE(ffpl_local_entries_only(list.c_str()));
    WriteFileBytes(dir.file("desc"), job_desc_encode("http://cdn.example/v/index.m3u8", 0, {}));
    EXPECT_FALSE(ffpl_local_entries_only(list.c_str()));
    EXPECT_FALSE(ffpl_local_entries_only(master.c_str()));
    // Something else called "desc" is no job file.
    WriteFileBytes(dir.file("desc"), "");
    EXPECT_TRUE(ffpl_local_entries_only(list.c_str()));
}
