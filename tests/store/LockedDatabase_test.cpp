// The store while another process holds the database file in an exclusive
// transaction (a second instance, a database browser): the main thread is
// never held for long, nothing written meanwhile is lost, and writes land in
// the order they were made once the lock goes.
#include "app/store/DatabaseAccess.h"
#include "app/store/DatabaseHelper.h"

#include "app/content/Setting.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "tests/support/database_lock.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Appends what `fd` prints to *said until it holds `text`, the output ends
// or `seconds` pass.
bool readUntil(int fd, std::string* said, const std::string& text, double seconds) {
    const Clock::time_point start = Clock::now();
    while (said->find(text) == std::string::npos && secondsSince(start) < seconds) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        said->append(buffer, size_t(got));
    }
    return said->find(text) != std::string::npos;
}

// The wait status once the process ended within `seconds`; otherwise it is
// killed and the answer is -1.
int waitForEnd(pid_t child, double seconds) {
    const Clock::time_point start = Clock::now();
    int status = 0;
    while (secondsSince(start) < seconds) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

class LockedDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA_HOME", dir.path().c_str(), 1);
        setenv("VEXA_LOG", "0", 1);
        path = Setting::getDatabasePath();
        Setting::setConfigStore(std::make_shared<DatabaseConfigStore>(path));
        Setting::checkDatabaseVersion();
    }
    void TearDown() override {
        EXPECT_TRUE(DatabaseHelper::finishPendingWrites(10));
        Setting::setConfigStore(nullptr);
        platform::runMainQueue();
    }

    int count(const std::string& sql) {
        Text value = DatabaseHelper(path).executeScalar(sql);
        return value ? std::stoi(*value) : -1;
    }

    static Video history(int videoId) {
        Video video;
        video.videoId = videoId;
        video.title = "video " + std::to_string(videoId);
        video.m3u8File = "/tmp/x.m3u8";
        video.score = "9";
        return video;
    }

    TempDir dir;
    std::string path;
};

// Every read of the main thread while the file is locked: it fails the way
// an empty answer does, and all of them together take a moment, not a busy
// time-out each.
TEST_F(LockedDatabase, MainThreadReadsFailQuietlyAndAtOnce) {
    DatabaseHelper(path).insertVideo(history(4), 2);
    DatabaseLockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    const std::vector<std::pair<const char*, std::function<bool()>>> reads = {
        {"getVideos", [&] { return DatabaseHelper(path).getVideos(2).has_value(); }},
        {"checkVideo", [&] { return DatabaseHelper(path).checkVideo(4, std::nullopt, 2); }},
        {"getSettingStats", [&] { return DatabaseHelper(path).getSettingStats("autoPlayNext"); }},
        {"getConfig", [&] { return DatabaseHelper(path).getConfig("config_database_version").has_value(); }},
        {"executeScalar", [&] { return DatabaseHelper(path).executeScalar("select count(*) from Video").has_value(); }},
        {"getChannelAdds", [&] { return DatabaseHelper(path).getChannelAdds().has_value(); }},
    };
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < 5; ++round)
        for (const auto& [name, read] : reads) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(read());
        }
    // Thirty reads: a busy time-out each would be minutes.
    EXPECT_LT(secondsSince(start), 2.0);

    holder.release();
    EXPECT_TRUE(DatabaseHelper(path).checkVideo(4, std::nullopt, 2));
    EXPECT_TRUE(DatabaseHelper(path).getSettingStats("autoPlayNext"));
}

// What the main thread writes while the file is locked is accepted at once
// and lands, in order, once the lock goes: the play position after the
// history row it updates, one Config row per name, settings switched.
TEST_F(LockedDatabase, MainThreadWritesLandInOrderOnceTheLockGoes) {
    DatabaseLockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    const Clock::time_point start = Clock::now();
    {
        DatabaseHelper db(path);
        EXPECT_TRUE(db.insertVideo(history(7), 2));
        EXPECT_TRUE(db.updateVideo(7, 4200));
        EXPECT_TRUE(db.updataSetting("autoFullScreen", 1));
        EXPECT_TRUE(db.setConfig("NetworkConfig", "1"));
        EXPECT_TRUE(db.setConfig("NetworkConfig", "0"));
        ChannelAdd channel;
        channel.channelAddId = 12;
        channel.channelName = "体育";
        channel.channelTopicType = 42;
        EXPECT_TRUE(db.insertChannelAdd(channel, 0));
        EXPECT_TRUE(db.deleteVideo(99, std::nullopt, 1));
    }
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(DatabaseAccess::shared().pendingWrites(), 7u);
    EXPECT_FALSE(DatabaseHelper::finishPendingWrites(0.3));  // still locked: nothing lands

    holder.release();
    ASSERT_TRUE(DatabaseHelper::finishPendingWrites(10));
    EXPECT_EQ(count("select count(*) from Video where VideoId=7 and VideoType=2 and PlayPosition=4200"), 1);
    EXPECT_TRUE(DatabaseHelper(path).getSettingStats("autoFullScreen"));
    EXPECT_EQ(count("select count(*) from Config where Name='NetworkConfig'"), 1);
    EXPECT_EQ(DatabaseHelper(path).getConfig("NetworkConfig"), Text("0"));
    EXPECT_TRUE(DatabaseHelper(path).checkChannelAdd(42, 0));
    EXPECT_EQ(count("select count(*) from Setting"), 2);
}

// The version check at launch cannot read a locked file and takes it for a
// new one; the upgrade it asks for must find the stored version when it
// finally runs and leave the user's settings alone.
TEST_F(LockedDatabase, VersionCheckOnALockedFileNeitherWaitsNorUpgradesTwice) {
    ASSERT_TRUE(DatabaseHelper(path).updataSetting("autoPlayNext", 0));
    DatabaseLockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    const Clock::time_point start = Clock::now();
    Setting::checkDatabaseVersion();
    EXPECT_LT(secondsSince(start), 2.0);

    holder.release();
    ASSERT_TRUE(DatabaseHelper::finishPendingWrites(10));
    EXPECT_EQ(count("select count(*) from Setting"), 2);
    EXPECT_FALSE(DatabaseHelper(path).getSettingStats("autoPlayNext"));
    EXPECT_EQ(count("select count(*) from Config where Name='config_database_version'"), 1);
    EXPECT_EQ(DatabaseHelper(path).getConfig("config_database_version"), Text("3"));
}

// A worker thread may wait: a lock held for a moment costs it a moment, and
// its write is in the file when the call returns.
TEST_F(LockedDatabase, WorkerThreadWaitsOutAShortLock) {
    auto holder = std::make_unique<DatabaseLockHolder>(path);
    ASSERT_TRUE(holder->locked());
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder->release();
    });
    bool inserted = false, seen = false;
    std::thread worker([&] {
        DatabaseHelper db(path);
        inserted = db.insertVideo(history(3), 1);
        seen = db.checkVideo(3, std::nullopt, 1);
    });
    worker.join();
    releaser.join();
    EXPECT_TRUE(inserted);
    EXPECT_TRUE(seen);
    EXPECT_EQ(DatabaseAccess::shared().pendingWrites(), 0u);
}

// Once a file that could not be read answers again, the main thread hears
// of it, so screens that showed nothing read again.
TEST_F(LockedDatabase, MissedReadIsAnnouncedOnceTheFileAnswers) {
    std::vector<std::string> announced;
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, DatabaseAccess::kAvailableAgainNotification, [&](const platform::Notification& note) {
            auto it = note.userInfo.find("path");
            if (it != note.userInfo.end())
                if (const std::string* file = std::any_cast<std::string>(&it->second))
                    announced.push_back(*file);
        });
    DatabaseLockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    EXPECT_FALSE(DatabaseHelper(path).getVideos(1).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::runMainQueue();
    EXPECT_TRUE(announced.empty());

    holder.release();
    const Clock::time_point start = Clock::now();
    auto heard = [&] { return std::count(announced.begin(), announced.end(), path); };
    while (heard() == 0 && secondsSince(start) < 10) {
        platform::runMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(heard(), 1);
}

// SIGTERM to a process whose main thread does not answer, while its writes
// wait for a file another process holds: the process ends within moments,
// what it wrote is in the file once the lock goes, and the file is whole.
TEST_F(LockedDatabase, ForcedQuitOfAHeldUpProcessKeepsItsWritesAndTheFileWhole) {
    auto holder = std::make_unique<DatabaseLockHolder>(path);
    ASSERT_TRUE(holder->locked());
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        execl(BUSY_WRITER_CHILD, BUSY_WRITER_CHILD, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string said;
    bool written = readUntil(out[0], &said, "written\n", 20);
    kill(child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder->release();  // the lock goes while the process is held up
    // A held-up main thread is given a second; the bound only tells "ends"
    // from "ends when its main thread is done a minute later".
    int status = waitForEnd(child, 20);
    readUntil(out[0], &said, "--never printed--", 2);
    close(out[0]);
    EXPECT_TRUE(written) << said;
    ASSERT_NE(status, -1) << "still running after SIGTERM: " << said;
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << said;
    EXPECT_NE(said.find("last chance"), std::string::npos) << said;

    EXPECT_EQ(DatabaseHelper(path).executeScalar("pragma integrity_check"), Text("ok"));
    EXPECT_EQ(count("select count(*) from Video where VideoId=21 and VideoType=2 and PlayPosition=900"), 1);
    EXPECT_TRUE(DatabaseHelper(path).getSettingStats("autoFullScreen"));
}

}  // namespace
