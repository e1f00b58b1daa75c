#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/download/PlaylistCopy.h"
#include "tests/support/temp_dir.h"

namespace {

// A copy that stops as a full disk stops it: part of the bytes written, then ENOSPC.
bool CopyUntilTheDiskIsFull(const std::string&, const std::string& to)
{
    WriteFileBytes(to, "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1/se");
    errno = ENOSPC;
    return false;
}

TEST(PlaylistCopy, ACopyCutShortLeavesNothingAndARetryFinishes)
{
    TempDir lists, folder;
    const std::string text = "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1/seg0.ts\n#EXT-X-ENDLIST";
    const std::string source = lists.file("list.m3u8");
    const std::string destination = folder.file("1.m3u8");
    ASSERT_TRUE(WriteFileBytes(source, text));

    errno = 0;
    EXPECT_FALSE(playlist_copy::copyIntoPlace(source, destination, CopyUntilTheDiskIsFull));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_FALSE(std::filesystem::exists(destination + ".part"));
    EXPECT_EQ(ReadFileBytes(source), text);

    // Room again: the next try copies the whole file, and the source stays
    // for whoever reads it.
    EXPECT_TRUE(playlist_copy::copyIntoPlace(source, destination));
    EXPECT_EQ(ReadFileBytes(destination), text);
    EXPECT_EQ(ReadFileBytes(source), text);
    EXPECT_FALSE(std::filesystem::exists(destination + ".part"));

    EXPECT_FALSE(playlist_copy::copyIntoPlace(lists.file("missing.m3u8"), folder.file("2.m3u8")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("2.m3u8")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("2.m3u8.part")));

    // A pipe nobody writes is refused at once, never waited on.
    ASSERT_EQ(mkfifo(lists.file("pipe.m3u8").c_str(), 0600), 0);
    EXPECT_FALSE(playlist_copy::copyIntoPlace(lists.file("pipe.m3u8"), folder.file("3.m3u8")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("3.m3u8")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("3.m3u8.part")));
}

}  // namespace
