/*
 * Tests playlist_move::moveFile on both of its paths. Across two file systems, a copy step that
 * stops like a full disk leaves neither the destination nor its ".part" file and keeps the source,
 * and a later try moves the whole file. Within one file system the file is renamed without calling
 * the copy step, and a missing source fails without creating a destination.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/download/PlaylistMove.h"
#include "tests/download/other_file_system.h"
#include "tests/support/temp_dir.h"

namespace {

// A copy that stops as a full disk stops it: part of the bytes written, then ENOSPC.
bool CopyUntilTheDiskIsFull(const std::string&, const std::string& to)
{
    // Leaves a partial file at the target, so the checks below show that moveFile removes what the
    // copy wrote.
    WriteFileBytes(to, "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1/se");
    errno = ENOSPC;
    return false;
}

TEST(PlaylistMove, ACopyCutShortLeavesNothingAndARetryFinishes)
{
    OtherFileSystemDir elsewhere;
    // Without a second file system a rename would succeed and the copy step would never run.
    if (!elsewhere.valid())
        GTEST_SKIP() << "no second file system to move across";
    TempDir folder;
    const std::string text = "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1/seg0.ts\n#EXT-X-ENDLIST";
    const std::string source = elsewhere.file("list.m3u8");
    const std::string destination = folder.file("1.m3u8");
    ASSERT_TRUE(WriteFileBytes(source, text));

    // Cleared so the ENOSPC checked next can only come from the copy step.
    errno = 0;
    EXPECT_FALSE(playlist_move::moveFile(source, destination, CopyUntilTheDiskIsFull));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_FALSE(std::filesystem::exists(destination + ".part"));
    EXPECT_EQ(ReadFileBytes(source), text);

    // Room again: the next try moves the whole file.
    EXPECT_TRUE(playlist_move::moveFile(source, destination));
    EXPECT_EQ(ReadFileBytes(destination), text);
    // Unlike a copy, a move takes the source away.
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_FALSE(std::filesystem::exists(destination + ".part"));
}

TEST(PlaylistMove, WithinOneFileSystemItRenames)
{
    TempDir folder;
    ASSERT_TRUE(WriteFileBytes(folder.file("a.m3u8"), "#EXTM3U\n"));
    bool copied = false;
    auto copy = [&](const std::string&, const std::string&) { return copied = true; };
    EXPECT_TRUE(playlist_move::moveFile(folder.file("a.m3u8"), folder.file("1.m3u8"), copy));
    // The copy step was never called, so the file was renamed.
    EXPECT_FALSE(copied);
    EXPECT_EQ(ReadFileBytes(folder.file("1.m3u8")), "#EXTM3U\n");
    EXPECT_FALSE(playlist_move::moveFile(folder.file("missing.m3u8"), folder.file("2.m3u8")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("2.m3u8")));
}

}  // namespace
