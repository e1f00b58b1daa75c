/*
 * Checks the platform file helpers against real folders in temporary directories. The data and
 * documents folders are found from environment variables, read on each call. Space queries report
 * failure apart from a zero result, and the data folder and its files are made owner-only. Tests
 * that set an environment variable unset it at the end, because later tests would otherwise see
 * it.
 */
#include "platform/Files.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

TEST(FilesTest, DataAndDocumentsFoldersFollowVexaHomeThenXdg) {
    // The explicit home variable wins outright, with Documents inside it. Once it is unset, the
    // app's folder under XDG_DATA_HOME is used.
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
    // Creating a folder that already exists still succeeds.
    EXPECT_TRUE(platform::createFolder(nested));
    EXPECT_GT(platform::freeSpace(nested), 0u);
    // freeSpace reports a missing folder as 0; readFreeSpace below tells that failure apart.
    EXPECT_EQ(platform::freeSpace(dir.path() + "/missing"), 0u);
    // A file in the way is not a folder.
    WriteFileBytes(dir.path() + "/file", "x");
    EXPECT_FALSE(platform::createFolder(dir.path() + "/file"));
}

TEST(FilesTest, BackupExclusionIsAnAttributeOrAnHonestFalse) {
    TempDir dir;
    std::string file = dir.file("item");
    WriteFileBytes(file, "x");
    // May be false where the file system holds no such attribute; the test only requires the query
    // to agree with it.
    bool set = platform::setBackupExclusion(file);
    EXPECT_EQ(platform::hasBackupExclusion(file), set);
    EXPECT_FALSE(platform::setBackupExclusion(dir.file("missing")));
}

TEST(FilesTest, UnreadableFreeSpaceIsReportedNotZero) {
    TempDir dir;
    // Preset so that a failed read which wrote anything would show.
    uint64_t bytes = 7;
    EXPECT_FALSE(platform::readFreeSpace(dir.path() + "/no/such/folder", &bytes));
    // An empty path fails too, as the missing folder does.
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
    // Free space must fit within the total of the same file system.
    EXPECT_LE(free, total);
}

namespace {

// Permission bits, including setuid, setgid and sticky. On stat failure all bits are set, which
// matches no mode the tests expect.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

}  // namespace

// The data folder keeps the play and search history: nobody but its owner
// may read it, also when an older version left it open to every local user.
TEST(FilesTest, TheDataFolderAndWhatItHoldsArePrivate) {
    TempDir parent;
    const std::string home = parent.path() + "/home";
    setenv("VEXA_HOME", home.c_str(), 1);
    // Each new level under the data folder is made 0700.
    ASSERT_TRUE(platform::createFolder(home + "/Documents/__ignore/Download"));
    for (const std::string& folder : {home, home + "/Documents", home + "/Documents/__ignore"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    // Outside the data folder the umask applies as usual: 0777 less 022 gives 0755.
    const mode_t previous = umask(022);
    ASSERT_TRUE(platform::createFolder(parent.path() + "/elsewhere"));
    umask(previous);
    EXPECT_EQ(modeOf(parent.path() + "/elsewhere"), 0755u);

    const std::string log = home + "/analytics.log";
    const std::string database = home + "/Documents/__ignore/vexavideo_1.db";
    ASSERT_TRUE(WriteFileBytes(log, "page_begin x\n"));
    ASSERT_TRUE(WriteFileBytes(database, "db"));
    // Loosens the modes first so that the tightening below can be observed.
    ASSERT_EQ(chmod(home.c_str(), 0755), 0);
    ASSERT_EQ(chmod(log.c_str(), 0644), 0);
    ASSERT_EQ(chmod(database.c_str(), 0664), 0);
    // Both the listed database and the log lying directly in the folder end at 0600. The missing
    // listed path does not make the call fail.
    EXPECT_TRUE(platform::makeDataFolderPrivate({database, home + "/missing"}));
    EXPECT_EQ(modeOf(home), 0700u);
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(modeOf(database), 0600u);
    // Only the modes change; the content stays.
    EXPECT_EQ(ReadFileBytes(log), "page_begin x\n");

    // A data folder that does not exist yet is created private.
    const std::string fresh = parent.path() + "/fresh";
    setenv("VEXA_HOME", fresh.c_str(), 1);
    EXPECT_TRUE(platform::makeDataFolderPrivate());
    EXPECT_EQ(modeOf(fresh), 0700u);
    unsetenv("VEXA_HOME");
}
