#include "platform/Files.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(FilesTest, DataAndDocumentsFoldersFollowVexaHomeThenXdg) {
    setenv("VEXA_HOME", "/srv/vexa", 1);
    EXPECT_EQ(platform::dataFolder(), "/srv/vexa");
    EXPECT_EQ(platform::documentsFolder(), "/srv/vexa/Documents");
    unsetenv("VEXA_HOME");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(platform::dataFolder(), "/data/VexaVideo");
    EXPECT_EQ(platform::documentsFolder(), "/data/VexaVideo/Documents");
    unsetenv("XDG_DATA_HOME");
}

TEST(FilesTest, CreatesNestedFoldersAndReadsFreeSpace) {
    TempDir dir;
    std::string nested = dir.path() + "/a/b/c";
    EXPECT_TRUE(platform::createFolder(nested));
    EXPECT_TRUE(platform::fileExists(nested));
    EXPECT_TRUE(platform::createFolder(nested));
    EXPECT_GT(platform::freeSpace(nested), 0u);
    EXPECT_EQ(platform::freeSpace(dir.path() + "/missing"), 0u);
    // A file in the way is not a folder.
    WriteFileBytes(dir.path() + "/file", "x");
    EXPECT_FALSE(platform::createFolder(dir.path() + "/file"));
}

TEST(FilesTest, BackupExclusionIsAnAttributeOrAnHonestFalse) {
    TempDir dir;
    std::string file = dir.file("item");
    WriteFileBytes(file, "x");
    bool set = platform::setBackupExclusion(file);
    EXPECT_EQ(platform::hasBackupExclusion(file), set);
    EXPECT_FALSE(platform::setBackupExclusion(dir.file("missing")));
}

TEST(FilesTest, UnreadableFreeSpaceIsReportedNotZero) {
    TempDir dir;
    uint64_t bytes = 7;
    EXPECT_FALSE(platform::readFreeSpace(dir.path() + "/no/such/folder", &bytes));
    EXPECT_FALSE(platform::readFreeSpace("", &bytes));
    EXPECT_EQ(bytes, 7u);  // untouched
    EXPECT_TRUE(platform::readFreeSpace(dir.path(), &bytes));
    EXPECT_EQ(bytes, platform::freeSpace(dir.path()));
}

TEST(FilesTest, TheFileSystemSizeHoldsItsFreeSpaceAndUnreadableIsReported) {
    TempDir dir;
    uint64_t total = 7;
    EXPECT_FALSE(platform::readTotalSpace(dir.path() + "/no/such/folder", &total));
    EXPECT_FALSE(platform::readTotalSpace("", &total));
    EXPECT_EQ(total, 7u);
    uint64_t free = 0;
    ASSERT_TRUE(platform::readTotalSpace(dir.path(), &total));
    ASSERT_TRUE(platform::readFreeSpace(dir.path(), &free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
}
