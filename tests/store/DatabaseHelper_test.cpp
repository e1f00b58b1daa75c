// DatabaseHelper on real SQLite files in a temp folder.
#include "app/store/DatabaseHelper.h"

#include "app/content/Setting.h"
#include "platform/Files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// Gives each test a fresh home folder: the database path resolves inside it, the Setting config
// store is bound to that file, and the version check runs first, so every test starts on an
// upgraded database. TearDown unbinds the store.
class DatabaseHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA_HOME", dir.path().c_str(), 1);
        setenv("VEXA_LOG", "0", 1);
        path = Setting::getDatabasePath();
        Setting::setConfigStore(std::make_shared<DatabaseConfigStore>(path));
        Setting::checkDatabaseVersion();
    }
    void TearDown() override { Setting::setConfigStore(nullptr); }

    // Runs a scalar query on a new helper and turns the result into an int, giving -1 when there
    // is no value, so a failed count is told apart from zero.
    int count(const std::string& sql) {
        DatabaseHelper db(path);
        Text value = db.executeScalar(sql);
        return value ? std::stoi(*value) : -1;
    }

    // Fills only the fields the tests compare; the rest keep Video's defaults.
    static Video sampleVideo(int videoId, const std::string& url) {
        Video video;
        video.videoId = videoId;
        video.videoInfoUrl = url;
        video.title = "title " + std::to_string(videoId);
        video.m3u8File = "/tmp/x.m3u8";
        video.score = "9";
        return video;
    }

    TempDir dir;
    std::string path;
};

TEST_F(DatabaseHelperTest, FirstRunCreatesEverythingAndSecondRunChangesNothing) {
    EXPECT_EQ(path, dir.path() + "/Documents/__ignore/vexavideo_1.db");
    DatabaseHelper db(path);
    EXPECT_EQ(db.getConfig("config_database_version"), Text("3"));
    for (const char* table : {"Config", "Video", "Downloading", "ChannelAdd", "Setting", "LiveState"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(std::string("select count(*) from sqlite_master where type='table' and name='") + table + "'"), 1);
    }
    // A new database reaches version 3 with all six tables and two Setting rows: autoFullScreen
    // off and autoPlayNext on.
    EXPECT_FALSE(db.getSettingStats("autoFullScreen"));
    EXPECT_TRUE(db.getSettingStats("autoPlayNext"));
    EXPECT_EQ(count("select count(*) from Setting"), 2);

    // A second check on an up-to-date file must not repeat the setting inserts or add another
    // version row.
    Setting::checkDatabaseVersion();
    EXPECT_EQ(count("select count(*) from Setting"), 2);
    EXPECT_EQ(count("select count(*) from Config"), 1);
}

TEST_F(DatabaseHelperTest, VersionTwoRunsOnlyStepThree) {
    TempDir other;
    std::string file = other.file("v2.db");
    {
        DatabaseHelper db(file);
        // Builds a version 2 file by running the 1-to-2 step by hand and storing the version, with
        // a history row the 2-to-3 step must keep.
        db.upgradeDatabase(1, 2);
        db.setConfig("config_database_version", "2");
        db.insertVideo(sampleVideo(7, "u"), 1);
    }
    // Repointing the config store makes checkDatabaseVersion upgrade this file rather than the
    // fixture's.
    Setting::setConfigStore(std::make_shared<DatabaseConfigStore>(file));
    Setting::checkDatabaseVersion();
    DatabaseHelper db(file);
    EXPECT_EQ(db.getConfig("config_database_version"), Text("3"));
    EXPECT_TRUE(db.checkVideo(7, std::nullopt, 1));
    // autoPlayNext being on shows the settings step ran.
    EXPECT_TRUE(db.getSettingStats("autoPlayNext"));
}

// An empty file (an interrupted copy, a full disk) is replaced by the
// template like a missing one, so the settings step runs once and a changed
// setting survives the next launch.
TEST_F(DatabaseHelperTest, EmptyFileIsReplacedByTheTemplate) {
    // If the second check took the replaced file for a new one again, autoPlayNext would be back
    // on and the Setting rows would grow.
    ASSERT_TRUE(WriteFileBytes(path, ""));
    Setting::checkDatabaseVersion();
    EXPECT_TRUE(DatabaseHelper(path).updataSetting("autoPlayNext", 0));
    Setting::checkDatabaseVersion();  // the next launch
    DatabaseHelper db(path);
    EXPECT_EQ(db.getConfig("config_database_version"), Text("3"));
    EXPECT_FALSE(db.getSettingStats("autoPlayNext"));
    EXPECT_EQ(count("select count(*) from Setting"), 2);
}

TEST_F(DatabaseHelperTest, TextsRoundTripIncludingQuotesAndNull) {
    DatabaseHelper db(path);
    Video video = sampleVideo(0, "http://h/a?b='c'");
    // Quotes, a comment marker and a would-be injection must come back unchanged through insert
    // and read.
    video.title = "it's \"quoted\" -- ' OR 1=1; 中文";
    video.description = std::nullopt;
    video.artist = "";
    video.pubTime = 1335873600;  // 2012-05-01 12:00 UTC
    ASSERT_TRUE(db.insertVideo(video, 2));
    // A null description is stored as the text (null) and read back as an empty string. quote()
    // writes nullopt as that same literal and doubles single quotes.
    EXPECT_EQ(db.executeScalar("select Description from Video"), Text(""));
    EXPECT_EQ(count("select count(*) from Video where Description='(null)'"), 1);
    auto videos = db.getVideos(2);
    ASSERT_TRUE(videos);
    ASSERT_EQ(videos->size(), 1u);
    const Video& read = *videos->front();
    EXPECT_EQ(read.title, video.title);
    EXPECT_EQ(read.description, Text(""));
    EXPECT_EQ(read.videoInfoUrl, video.videoInfoUrl);
    EXPECT_EQ(read.pubTime, Date(1335873600));
    EXPECT_TRUE(db.checkVideoByTitle(video.title));
    EXPECT_TRUE(db.checkVideo(0, video.videoInfoUrl, 2));
    EXPECT_EQ(DatabaseHelper::quote(Text("a'b")), "'a''b'");
    EXPECT_EQ(DatabaseHelper::quote(std::nullopt), "'(null)'");
}

// The history is private: a new database file is its owner's alone.
TEST_F(DatabaseHelperTest, NewDatabaseIsReadableByItsOwnerOnly) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // No group or other permission bits may be set on the file the fixture's check created.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// What was searched is stored whole, also past a NUL in the query.
TEST_F(DatabaseHelperTest, SearchHistoryKeepsATitleWithANul) {
    DatabaseHelper db(path);
    // The two-argument constructor keeps the NUL, giving 12 characters; the part before the NUL
    // alone must not match.
    const std::string query("before\0after", 12);
    Video entry;
    entry.title = query;
    ASSERT_TRUE(db.insertVideo(entry, 3));
    EXPECT_TRUE(db.checkVideoByTitle(query));
    EXPECT_FALSE(db.checkVideoByTitle("before"));
    auto videos = db.getVideos(3);
    ASSERT_TRUE(videos);
    ASSERT_EQ(videos->size(), 1u);
    EXPECT_EQ(videos->front()->title, Text(query));
}

TEST_F(DatabaseHelperTest, EmptyResultsAreNullAndFailuresAreFalse) {
    DatabaseHelper db(path);
    // With no rows, the list getters give nullopt rather than an empty list, and a missing setting
    // reads as false.
    EXPECT_FALSE(db.getVideos(1).has_value());
    EXPECT_FALSE(db.getChannelAdds().has_value());
    EXPECT_FALSE(db.getConfig("missing").has_value());
    EXPECT_FALSE(db.getSettingStats("missing"));
    EXPECT_FALSE(db.executeNonQuery("insert into NoSuchTable values (1)"));
    EXPECT_FALSE(db.query("select * from NoSuchTable").has_value());
    // Setting::getConfig falls back to its default while no row exists. Setting the same name
    // twice still leaves one Config row.
    EXPECT_EQ(Setting::getConfig("NetworkConfig", "1"), "1");
    ASSERT_TRUE(db.setConfig("NetworkConfig", "0"));
    ASSERT_TRUE(db.setConfig("NetworkConfig", "0"));
    EXPECT_EQ(Setting::getConfig("NetworkConfig", "1"), "0");
    EXPECT_EQ(count("select count(*) from Config where Name='NetworkConfig'"), 1);
}

TEST_F(DatabaseHelperTest, DeleteRulesAndPlayPositionUpdate) {
    DatabaseHelper db(path);
    db.insertVideo(sampleVideo(5, "five"), 1);
    db.insertVideo(sampleVideo(5, "five"), 2);
    db.insertVideo(sampleVideo(0, "zero"), 1);

    // updateVideo sets the position on every row with that id, whatever its type, hence two rows.
    ASSERT_TRUE(db.updateVideo(5, 4200));
    EXPECT_EQ(count("select count(*) from Video where VideoId=5 and PlayPosition=4200"), 2);

    // With an id above 0 the address is ignored.
    db.deleteVideo(5, Text("zero"), 1);
    EXPECT_FALSE(db.checkVideo(5, std::nullopt, 1));
    EXPECT_TRUE(db.checkVideo(5, std::nullopt, 2));
    EXPECT_TRUE(db.checkVideo(0, Text("zero"), 1));
    // With id 0 the address decides.
    db.deleteVideo(0, Text("zero"), 1);
    EXPECT_FALSE(db.checkVideo(0, Text("zero"), 1));

    db.insertVideo(sampleVideo(8, "eight"), 3);
    // With a title and a type, deleteAllVideo removes the matching rows. With a type alone it
    // clears that type, after which getVideos gives nullopt.
    db.deleteAllVideo(Text("title 8"), 3);
    EXPECT_FALSE(db.checkVideoByTitle(Text("title 8")));
    db.deleteAllVideo(2);
    EXPECT_FALSE(db.getVideos(2).has_value());
}

TEST_F(DatabaseHelperTest, ChannelsRemindersAndSettings) {
    DatabaseHelper db(path);
    for (int id : {1, 3, 2}) {
        ChannelAdd channel;
        channel.channelAddId = id;
        channel.channelName = "频道'" + std::to_string(id);
        channel.channelTopicType = 30 + id;
        db.insertChannelAdd(channel, id == 3 ? 1 : 0);
    }
    auto channels = db.getChannelAdds();
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->size(), 3u);
    // Channel 3 was inserted second, with select type 1, yet it comes first. checkChannelAdd
    // matches the topic type (30 + 3 = 33) together with the select type.
    EXPECT_EQ((*channels)[0]->channelAddId, 3);
    EXPECT_EQ((*channels)[0]->channelName, Text("频道'3"));
    EXPECT_EQ((*channels)[0]->chanelSelectType, 1);
    EXPECT_TRUE(db.checkChannelAdd(33, 1));
    EXPECT_FALSE(db.checkChannelAdd(33, 0));
    // Deleting select type 0 removes channels 1 and 2, leaving channel 3.
    db.deleteChannelAdds(0);
    EXPECT_EQ(db.getChannelAdds()->size(), 1u);

    db.insertLiveState(77, Text("节目"));
    EXPECT_TRUE(db.checkLiveStateById(77));
    db.deleteLiveStateById(77);
    EXPECT_FALSE(db.checkLiveStateById(77));

    db.updataSetting("autoFullScreen", 1);
    EXPECT_TRUE(db.getSettingStats("autoFullScreen"));
    // Two rows of one name: the last row returned decides.
    db.setSetting("autoPlayNext", 0);
    EXPECT_FALSE(db.getSettingStats("autoPlayNext"));
}

TEST_F(DatabaseHelperTest, ConcurrentUseFromSeveralThreads) {
    constexpr int kThreads = 4, kRows = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each row opens its own helper. The ids t*1000+i+1 never collide (thread 3, row 24 gives
        // 3025) and stay above 0, so checkVideo finds each one by id.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRows; ++i) {
                DatabaseHelper db(path);
                Video video = sampleVideo(t * 1000 + i + 1, "u");
                if (!db.insertVideo(video, 2) || !db.checkVideo(video.videoId, std::nullopt, 2))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads of 25 rows must leave exactly 100 rows, with no insert lost.
    EXPECT_EQ(count("select count(*) from Video"), kThreads * kRows);
}

}  // namespace

namespace {

TEST(DatabaseHelperFileTest, DamagedFileGivesFailuresAndIsLeftAsItIs) {
    setenv("VEXA_LOG", "0", 1);
    TempDir dir;
    std::string file = dir.file("damaged.db");
    // 4096 bytes of x are not an SQLite file, so every call fails, and the file must stay byte for
    // byte as it was.
    const std::string garbage(4096, 'x');
    WriteFileBytes(file, garbage);
    DatabaseHelper db(file);
    EXPECT_FALSE(db.getConfig("config_database_version"));
    EXPECT_FALSE(db.setConfig("config_database_version", "3"));
    EXPECT_FALSE(db.getVideos(1));
    Video video;
    EXPECT_FALSE(db.insertVideo(video, 1));
    EXPECT_FALSE(db.getSettingStats("autoPlayNext"));
    EXPECT_EQ(ReadFileBytes(file), garbage);
}

TEST(DatabaseHelperFileTest, MissingFolderIsReportedNotCreatedElsewhere) {
    setenv("VEXA_LOG", "0", 1);
    TempDir dir;
    // The folder does not exist; opening must fail, and no file may appear at that path.
    std::string file = dir.file("no/such/folder/v.db");
    DatabaseHelper db(file);
    EXPECT_FALSE(db.openDatabase());
    EXPECT_FALSE(db.executeNonQuery("create table T (a)"));
    EXPECT_FALSE(platform::fileExists(file));
}

}  // namespace
