#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "app/content/Setting.h"
#include "app/download/DownloadHelper.h"
#include "engine/download/item_header.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "tests/support/loopback_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kSegmentBytes = 600 * 1024;

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random() & 0xff);
    return bytes;
}

// The segment bytes of an item file, empty when its header is not usable.
std::string ItemData(const std::string& path)
{
    std::string bytes = ReadFileBytes(path);
    CatchHeader header;
    if (!catch_header_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bytes.size(), &header))
        return {};
    return bytes.substr(header.header_length);
}

// Runs `release` once the calls under test have returned, or after
// `seconds` when they never do: `returned()` says they did, and `join()` is
// true when that came before the time ran out.
class Watchdog {
public:
    Watchdog(double seconds, std::function<void()> release)
        : _thread([this, seconds, release = std::move(release)] {
              auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
              while (!_returned && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              _fired = !_returned;
              release();
          })
    {
    }
    ~Watchdog()
    {
        returned();
        if (_thread.joinable())
            _thread.join();
    }
    void returned() { _returned = true; }
    bool join()
    {
        _thread.join();
        return !_fired;
    }

private:
    std::atomic<bool> _returned{false}, _fired{false};
    std::thread _thread;
};

// Ends a worker's wait on a playlist pipe with text that is no playlist.
void WriteNonPlaylist(const std::string& pipe)
{
    int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        EXPECT_GT(write(fd, "not a playlist\n", 15), 0);
        close(fd);
    }
}

// Accepts, reads the request and never answers.
class SilentServer : public LoopbackServer {
public:
    SilentServer() { Start(); }
    ~SilentServer() override { Stop(); }
    int requests() const { return _requests.load(); }
    // Drops every connection, so a waiting fetch ends.
    void Release() { Stop(); }

protected:
    void Serve(LoopbackConnection& connection, int) override
    {
        std::string head;
        if (!connection.ReadRequestHead(&head))
            return;
        _requests++;
        connection.HoldOpen();
    }

private:
    std::atomic<int> _requests{0};
};

class DownloadHelperTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_HOME", _home.path().c_str(), 1);
        setenv("VEXA_LOG", "0", 1);
        DatabaseHelper::installAsConfigStore();
        Setting::checkDatabaseVersion();  // the launch-time upgrade creates the queue's table
        platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
        _server = std::make_unique<RangeFileServer>(_media.path());
        platform::NotificationCenter::defaultCenter().addObserver(this, kNotifyDownloadingStatusChanged,
                                                                  [this](const platform::Notification&) {
                                                                      _statusNotifications++;
                                                                  });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        _helper.reset();
        Downloading::setCopyStep(nullptr);
        platform::runMainQueue();
        platform::Reachability::setShared(nullptr);
        unsetenv("VEXA_HOME");
    }

    // A video: `segments` random segments on the server and a local playlist
    // naming them, as the detail screen writes it.
    // `rangeTag`: the playlist says the server takes ranges (as a fetched
    // copy does); the detail screen's own playlists do not say it.
    std::string MakeVideo(const std::string& name, int segments, bool rangeTag = true)
    {
        std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
        if (rangeTag)
            playlist += "#EXT-KAVO-HTTPRANGE:true\n";
        for (int i = 0; i < segments; i++) {
            std::string file = name + "_" + std::to_string(i) + ".ts";
            WriteFileBytes(_media.file(file), RandomBytes(kSegmentBytes, uint32_t(name.size() * 31 + i)));
            playlist += "#EXTINF:10,\n" + _server->url("/" + file) + "\n";
        }
        playlist += "#EXT-X-ENDLIST\n";
        std::string path = _lists.file(name + ".m3u8");
        WriteFileBytes(path, playlist);
        return path;
    }

    bool SameBytes(int id, const std::string& name, int segments)
    {
        std::string folder = Setting::getDownloadingFolder() + "/" + std::to_string(id);
        for (int i = 0; i < segments; i++) {
            std::string source = ReadFileBytes(_media.file(name + "_" + std::to_string(i) + ".ts"));
            if (ItemData(folder + "/" + std::to_string(i) + ".mav") != source)
                return false;
        }
        return true;
    }

    void MakeHelper(double interval = 0.05)
    {
        _helper = std::make_unique<DownloadHelper>(interval);
        _helper->setFreeSpaceCheck([] { return true; });
    }

    int StatusOf(int id)
    {
        auto record = Downloading::getDownloadingById(id);
        return record ? record->status : -1;
    }

    int CountRequests(const std::string& target)
    {
        int n = 0;
        for (const auto& entry : _server->log())
            n += entry.target == target;
        return n;
    }

    TempDir _home, _media, _lists;
    std::unique_ptr<RangeFileServer> _server;
    std::unique_ptr<DownloadHelper> _helper;
    int _statusNotifications = 0;
};

TEST_F(DownloadHelperTest, ThreeVideosRunOneAfterAnotherToTheLastByte)
{
    _server->SetRateLimit(200 * 1024);  // slow enough to see who runs and who waits
    MakeHelper();
    std::string a = MakeVideo("a", 3), b = MakeVideo("b", 2), c = MakeVideo("c", 2);
    ASSERT_TRUE(_helper->queue(a, "视频甲", "http://pic/a.jpg", 11, "http://detail/11", 1));
    EXPECT_FALSE(_helper->queue(a, "again", "", 11, "", 1));  // same playlist twice
    ASSERT_TRUE(_helper->queue(b, "视频乙", "", 12, "", 1));
    ASSERT_TRUE(_helper->queue(c, "视频丙", "", 13, "", 1));

    DownloadingList all = Downloading::getDownloading();
    ASSERT_EQ(all.size(), 3u);  // newest first
    int idA = all[2]->id, idB = all[1]->id, idC = all[0]->id;
    EXPECT_EQ(all[2]->priority, 0);  // one above the highest unfinished, none at first
    EXPECT_EQ(all[1]->priority, 1);
    EXPECT_EQ(all[0]->priority, 2);
    EXPECT_EQ(all[2]->downloadVideoInfoUrl, "http://detail/11");

    ASSERT_TRUE(PumpUntil([&] { return StatusOf(idA) == DownloadStatusDownloading; }));
    EXPECT_EQ(StatusOf(idB), DownloadStatusWaiting);
    EXPECT_EQ(StatusOf(idC), DownloadStatusWaiting);
    EXPECT_EQ(_helper->currentDownloads().size(), 1u);

    _server->SetRateLimit(0);
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(idC) == DownloadStatusComplete; }));
    for (int id : {idA, idB, idC}) {
        auto record = Downloading::getDownloadingById(id);
        EXPECT_EQ(record->progress, 100) << id;
        EXPECT_EQ(record->status, DownloadStatusComplete) << id;
    }
    EXPECT_EQ(Downloading::getDownloadingById(idA)->size, 3 * kSegmentBytes);
    EXPECT_TRUE(SameBytes(idA, "a", 3));
    EXPECT_TRUE(SameBytes(idB, "b", 2));
    EXPECT_TRUE(SameBytes(idC, "c", 2));
    EXPECT_EQ(ReadFileBytes(Downloading::getM3u8FilePath(idA)), ReadFileBytes(a));  // copied; the source stays
    EXPECT_TRUE(std::filesystem::exists(Downloading::getM3u8FilePath(idA)));
    EXPECT_FALSE(_helper->hasDownloading());

    // Complete records list by the last path component of their names.
    auto complete = Downloading::getDownloading(DownloadStatusComplete);
    ASSERT_EQ(complete.size(), 3u);
}

// Paused and resumed, a record goes on from the blocks its files keep, with
// or without a playlist that says the server takes ranges.
TEST_F(DownloadHelperTest, ToggleStopsTheJobAndResumesFromItsBlocks)
{
    MakeHelper();
    for (bool rangeTag : {true, false}) {
        const std::string name = rangeTag ? "a" : "untagged";
        SCOPED_TRACE(name);
        _server->SetRateLimit(400 * 1024);
        ASSERT_TRUE(_helper->queue(MakeVideo(name, 2, rangeTag), name, "", 1, "", 1));
        int id = Downloading::getDownloadingByUrl(_lists.file(name + ".m3u8"))->id;
        ASSERT_TRUE(PumpUntil([&] {
            auto running = _helper->currentDownloads();
            return !running.empty() && running[0]->size > 200 * 1024 && _statusNotifications > 0;
        }));
        PumpUntil([] { return false; }, 0.6);  // some blocks of the first segment reach the disk

        _helper->toggleStatus(id);
        EXPECT_EQ(StatusOf(id), DownloadStatusPaused);  // the row at once, the job on the worker
        _helper->waitUntilIdle();
        EXPECT_TRUE(_helper->currentDownloads().empty());
        size_t requests = _server->log().size();
        PumpUntil([] { return false; }, 0.3);
        EXPECT_EQ(_server->log().size(), requests);  // the job is stopped

        _server->SetRateLimit(0);
        _helper->toggleStatus(id);  // paused -> waiting -> started again
        ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusComplete; }));
        EXPECT_TRUE(SameBytes(id, name, 2));
        // The first segment was asked again from a block, never read again whole.
        bool resumedFromBlocks = false;
        const auto log = _server->log();
        for (size_t i = requests; i < log.size(); i++) {
            const auto& entry = log[i];
            if (entry.target != "/" + name + "_0.ts")
                continue;
            if (entry.range.rfind("bytes=", 0) == 0 && entry.range != "bytes=0-")
                resumedFromBlocks = true;
            EXPECT_NE(entry.status, 200) << "the first segment was fetched again from byte 0";
        }
        EXPECT_TRUE(resumedFromBlocks);
    }
}

// The disk fills while the playlist is copied into the record's folder: the
// record fails, nothing of the copy is left, and once there is room again
// the same record downloads to the end.
TEST_F(DownloadHelperTest, FullDiskDuringThePlaylistCopyFailsUntilThereIsRoom)
{
    const std::string list = MakeVideo("full", 1);
    Downloading::setCopyStep([](const std::string&, const std::string& to) {
        WriteFileBytes(to, "#EXTM3U\n#EXTINF");  // what fitted before the disk was full
        errno = ENOSPC;
        return false;
    });
    MakeHelper();
    ASSERT_TRUE(_helper->queue(list, "full", "", 1, "", 1));
    const int id = Downloading::getDownloadingByUrl(list)->id;
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusFailed; }));
    const std::string folder = Setting::getDownloadingFolder() + "/" + std::to_string(id);
    EXPECT_FALSE(std::filesystem::exists(folder + "/1.m3u8"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/1.m3u8.part"));
    EXPECT_TRUE(std::filesystem::exists(list));

    Downloading::setCopyStep(nullptr);  // space freed
    // What an older version left after such a copy: an empty playlist.
    ASSERT_TRUE(WriteFileBytes(folder + "/1.m3u8", ""));
    _helper->toggleStatus(id);          // failed -> waiting -> started
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusComplete; }));
    EXPECT_TRUE(SameBytes(id, "full", 1));
}

// The detail screen writes a video's playlist, plays the advertisement and
// then opens the playlist; a download asked for meanwhile must leave the
// file where the player will look for it, whole.
TEST_F(DownloadHelperTest, QueuingLeavesThePlaylistForThePlayer)
{
    MakeHelper();
    const std::string list = MakeVideo("ad", 1);
    const std::string text = ReadFileBytes(list);
    ASSERT_TRUE(_helper->queue(list, "ad", "", 1, "", 1));
    const int id = Downloading::getDownloadingByUrl(list)->id;
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusComplete; }));
    EXPECT_EQ(ReadFileBytes(list), text);
    EXPECT_EQ(ReadFileBytes(Downloading::getM3u8FilePath(id)), text);
    EXPECT_TRUE(SameBytes(id, "ad", 1));
}

// A record paused inside its second segment and resumed: the percent shown
// (the notifications and the row) never reads lower than at the pause, while
// the job first counts again what it kept before.
TEST_F(DownloadHelperTest, ResumedPercentNeverStepsBack)
{
    _server->SetRateLimit(300 * 1024);
    MakeHelper();
    ASSERT_TRUE(_helper->queue(MakeVideo("p", 2), "p", "", 1, "", 1));
    const int id = Downloading::getDownloading()[0]->id;
    std::mutex shownLock;
    std::vector<int> shown;
    platform::NotificationCenter::defaultCenter().addObserver(
        &shown, kNotifyDownloadingStatusChanged, [&](const platform::Notification& note) {
            std::lock_guard<std::mutex> hold(shownLock);
            shown.push_back(std::any_cast<int>(note.userInfo.at("progress")));
        });
    // Well into the second segment, with some of its blocks on disk.
    ASSERT_TRUE(PumpUntil([&] {
        auto running = _helper->currentDownloads();
        return !running.empty() && running[0]->progress >= 70;
    }));
    _helper->toggleStatus(id);
    _helper->waitUntilIdle();
    PumpUntil([] { return false; }, 0.2);  // the last notifications of the run arrive
    const int paused = Downloading::getDownloadingById(id)->progress;
    ASSERT_GE(paused, 70);
    {
        std::lock_guard<std::mutex> hold(shownLock);
        shown.clear();
    }

    _helper->toggleStatus(id);
    int lowestRow = 100;
    ASSERT_TRUE(PumpUntil([&] {
        lowestRow = std::min(lowestRow, Downloading::getDownloadingById(id)->progress);
        return StatusOf(id) == DownloadStatusComplete;
    }));
    platform::NotificationCenter::defaultCenter().removeObserver(&shown);
    EXPECT_GE(lowestRow, paused);
    std::lock_guard<std::mutex> hold(shownLock);
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(*std::min_element(shown.begin(), shown.end()), paused);
    EXPECT_TRUE(SameBytes(id, "p", 2));
}

TEST_F(DownloadHelperTest, LeftoverFoldersGoAtConstruction)
{
    Downloading kept;
    kept.name = "kept";
    kept.url = "/nowhere/kept.m3u8";
    kept.status = DownloadStatusPaused;
    ASSERT_TRUE(Downloading::insert(kept));
    std::string root = Setting::getDownloadingFolder();
    std::filesystem::create_directories(root + "/77");
    WriteFileBytes(root + "/77/0.mav", "x");
    std::filesystem::create_directories(root + "/" + std::to_string(kept.id));

    MakeHelper();
    EXPECT_FALSE(std::filesystem::exists(root + "/77"));
    EXPECT_TRUE(std::filesystem::exists(root + "/" + std::to_string(kept.id)));
}

// A database that cannot be read at construction says nothing about which
// folders are leftovers: a locked one (past the busy time-out) and a damaged
// one both keep every download on disk.
TEST_F(DownloadHelperTest, UnreadableDatabaseKeepsEveryFolder)
{
    for (const char* damage : {"locked", "damaged"}) {
        SCOPED_TRACE(damage);
        Downloading finished;
        finished.name = "finished";
        finished.url = std::string("/nowhere/") + damage + ".m3u8";
        finished.status = DownloadStatusComplete;
        ASSERT_TRUE(Downloading::insert(finished));
        std::string folder = Setting::getDownloadingFolder() + "/" + std::to_string(finished.id);
        std::filesystem::create_directories(folder);
        WriteFileBytes(folder + "/0.mav", "video");

        const std::string database = Setting::getDatabasePath();
        const std::string intact = ReadFileBytes(database);
        sqlite3* holder = nullptr;
        if (std::string(damage) == "locked") {
            ASSERT_EQ(sqlite3_open(database.c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            std::string garbage;
            for (int i = 0; i < 512; i++)
                garbage += "not a database ";
            WriteFileBytes(database, garbage);
        }

        MakeHelper();
        EXPECT_TRUE(std::filesystem::exists(folder + "/0.mav"));
        _helper.reset();

        if (holder) {
            sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        } else {
            WriteFileBytes(database, intact);
        }
        ASSERT_TRUE(Downloading::getDownloadingById(finished.id));
    }
}

TEST_F(DownloadHelperTest, StalledJobIsRestarted)
{
    MakeVideo("s", 1);
    RangeFileServer::Fault stall;
    stall.stall = true;
    stall.stall_after = 100 * 1024;
    _server->SetFault("/s_0.ts", stall);
    MakeHelper(0.01);  // 121 unchanged checks come quickly
    ASSERT_TRUE(_helper->queue(_lists.file("s.m3u8"), "s", "", 1, "", 1));
    int id = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] { return CountRequests("/s_0.ts") >= 1; }));
    _server->ClearFault("/s_0.ts");
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusComplete; }, 60));
    EXPECT_GE(CountRequests("/s_0.ts"), 2);
    EXPECT_TRUE(SameBytes(id, "s", 1));
}

TEST_F(DownloadHelperTest, BackgroundModeWritesProgressButPostsNoStatus)
{
    _server->SetRateLimit(150 * 1024);
    MakeHelper();
    _helper->backgroundMode = true;
    ASSERT_TRUE(_helper->queue(MakeVideo("bg", 2), "bg", "", 1, "", 1));
    int id = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] {
        auto record = Downloading::getDownloadingById(id);
        return record->size > 0 && record->status == DownloadStatusDownloading;
    }));
    EXPECT_EQ(_statusNotifications, 0);
    EXPECT_GT(Downloading::getDownloadingById(id)->progress + int(Downloading::getDownloadingById(id)->size), 0);
}

TEST_F(DownloadHelperTest, LaunchStopBringsRunningRecordsBackPaused)
{
    _server->SetRateLimit(100 * 1024);
    MakeHelper();
    ASSERT_TRUE(_helper->queue(MakeVideo("r", 2), "r", "", 1, "", 1));
    int id = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusDownloading; }));
    _helper.reset();  // the process ends with the record in status 1
    EXPECT_EQ(StatusOf(id), DownloadStatusDownloading);

    MakeHelper();
    _helper->stopAll();  // what the application does at launch
    EXPECT_EQ(StatusOf(id), DownloadStatusPaused);
    _server->SetRateLimit(0);
    _helper->startAll();
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusComplete; }));
    EXPECT_TRUE(SameBytes(id, "r", 2));
}

// The main thread queues and stops while the worker is stuck opening a job
// (its playlist is a pipe nobody writes yet): neither call waits for it.
TEST_F(DownloadHelperTest, QueueAndStopAllDoNotWaitForAWorkerOpeningAJob)
{
    MakeHelper();
    std::string pipe = _lists.file("stalled.m3u8");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(_helper->queue(pipe, "stalled", "", 1, "", 1));
    const int stalledId = Downloading::getDownloading()[0]->id;
    const std::string moved = Downloading::getM3u8FilePath(stalledId);
    // Moved into its folder: the worker holds the queue's lock and is opening it.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::is_fifo(moved); }));

    Watchdog releaser(30, [moved] { WriteNonPlaylist(moved); });
    const bool queued = _helper->queue(MakeVideo("next", 1), "next", "", 2, "", 1);
    _helper->stopAll();
    releaser.returned();
    EXPECT_TRUE(releaser.join());
    ASSERT_TRUE(queued);
    const int nextId = Downloading::getDownloading()[0]->id;
    EXPECT_EQ(StatusOf(nextId), DownloadStatusPaused);  // at once, as the next launch would find it

    // The worker gets its answer, fails that record and starts nothing more.
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(stalledId) == DownloadStatusFailed; }));
    _helper.reset();
    EXPECT_EQ(StatusOf(nextId), DownloadStatusPaused);
    EXPECT_EQ(CountRequests("/next_0.ts"), 0);
}

// A download cell's calls while the worker is stuck opening a job and a
// record runs from a slow server: each returns at once, the rows change at
// once, and the worker brings the jobs in line once it is free.
TEST_F(DownloadHelperTest, CellCallsDoNotWaitForABusyWorker)
{
    _server->SetRateLimit(100 * 1024);
    MakeHelper();
    _helper->changeDownloadCount(2);
    ASSERT_TRUE(_helper->queue(MakeVideo("run", 2), "run", "", 1, "", 1));
    const int runId = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] { return CountRequests("/run_0.ts") > 0 && StatusOf(runId) == DownloadStatusDownloading; }));

    std::string pipe = _lists.file("stalled.m3u8");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(_helper->queue(pipe, "stalled", "", 2, "", 1));
    const int stalledId = Downloading::getDownloading()[0]->id;
    const std::string moved = Downloading::getM3u8FilePath(stalledId);
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::is_fifo(moved); }));
    ASSERT_TRUE(_helper->queue(MakeVideo("gone", 1), "gone", "", 3, "", 1));
    const int goneId = Downloading::getDownloading()[0]->id;
    const std::string goneFolder = Downloading::getM3u8Folder(goneId);

    Watchdog releaser(30, [moved] { WriteNonPlaylist(moved); });
    _helper->toggleStatus(runId);
    _helper->cancel(goneId);
    _helper->reset(stalledId);
    _helper->checkStatus();
    const bool gotManager = bool(_helper->getCatchManager());  // the player's call
    releaser.returned();
    const int runStatus = StatusOf(runId);
    const bool goneRow = Downloading::getDownloadingById(goneId) != nullptr;
    EXPECT_TRUE(releaser.join());
    EXPECT_EQ(runStatus, DownloadStatusPaused);
    EXPECT_FALSE(goneRow);
    EXPECT_TRUE(gotManager);

    ASSERT_TRUE(PumpUntil([&] { return StatusOf(stalledId) == DownloadStatusFailed; }));
    _helper->waitUntilIdle();
    EXPECT_TRUE(_helper->currentDownloads().empty());
    EXPECT_EQ(StatusOf(runId), DownloadStatusPaused);
    EXPECT_FALSE(std::filesystem::exists(goneFolder));
    const size_t requests = _server->log().size();
    PumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(_server->log().size(), requests);  // the paused job is stopped
    EXPECT_EQ(CountRequests("/gone_0.ts"), 0);
}

TEST_F(DownloadHelperTest, UnreadablePlaylistFailsAndTheQueueGoesOn)
{
    MakeHelper();
    std::string garbage = _lists.file("garbage.m3u8");
    const char binary[] = "\0\x01\x02 not a playlist";
    WriteFileBytes(garbage, std::string(binary, sizeof binary - 1));
    ASSERT_TRUE(_helper->queue(_lists.file("missing.m3u8"), "missing", "", 1, "", 1));
    ASSERT_TRUE(_helper->queue(garbage, "garbage", "", 2, "", 1));
    ASSERT_TRUE(_helper->queue(MakeVideo("ok", 1), "ok", "", 3, "", 1));
    DownloadingList all = Downloading::getDownloading();
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(all[0]->id) == DownloadStatusComplete; }));
    EXPECT_EQ(StatusOf(all[2]->id), DownloadStatusFailed);
    EXPECT_EQ(StatusOf(all[1]->id), DownloadStatusFailed);

    // A failed record toggles back to waiting.
    _helper->toggleStatus(all[2]->id);
    PumpUntil([&] { return StatusOf(all[2]->id) == DownloadStatusFailed; }, 5);
    EXPECT_EQ(StatusOf(all[2]->id), DownloadStatusFailed);  // still missing, fails again
}

TEST_F(DownloadHelperTest, LowStoragePausesEverything)
{
    MakeHelper();
    _helper->setFreeSpaceCheck([] { return false; });
    ASSERT_TRUE(_helper->queue(MakeVideo("low", 1), "low", "", 1, "", 1));
    int id = Downloading::getDownloading()[0]->id;
    EXPECT_EQ(StatusOf(id), DownloadStatusPaused);
    EXPECT_TRUE(_helper->currentDownloads().empty());
}

// Storage runs low while a record downloads: its job stops writing, its row
// reads paused, and the screens hear of it once the job is stopped.
TEST_F(DownloadHelperTest, LowStorageStopsTheRunningJobAndTellsTheScreens)
{
    _server->SetRateLimit(100 * 1024);
    MakeHelper();
    std::atomic<bool> roomLeft{true};
    _helper->setFreeSpaceCheck([&] { return roomLeft.load(); });
    _helper->changeDownloadCount(2);
    ASSERT_TRUE(_helper->queue(MakeVideo("run", 2), "run", "", 1, "", 1));
    const int runId = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] { return CountRequests("/run_0.ts") > 0 && StatusOf(runId) == DownloadStatusDownloading; }));

    int changes = 0;
    bool stoppedWhenTold = false;
    platform::NotificationCenter::defaultCenter().addObserver(&changes, kNotifyDownloadingChanged,
                                                              [&](const platform::Notification&) {
                                                                  changes++;
                                                                  stoppedWhenTold = _helper->currentDownloads().empty();
                                                              });
    roomLeft = false;
    ASSERT_TRUE(_helper->queue(MakeVideo("next", 1), "next", "", 2, "", 1));  // asks for room before it starts
    const int nextId = Downloading::getDownloading()[0]->id;
    _helper->waitUntilIdle();
    PumpUntil([&] { return stoppedWhenTold; }, 10);
    platform::NotificationCenter::defaultCenter().removeObserver(&changes);

    EXPECT_TRUE(stoppedWhenTold);
    EXPECT_GE(changes, 2);  // the queued record's, then the stop's
    EXPECT_TRUE(_helper->currentDownloads().empty());
    EXPECT_EQ(StatusOf(runId), DownloadStatusPaused);
    EXPECT_EQ(StatusOf(nextId), DownloadStatusPaused);
    const size_t requests = _server->log().size();
    PumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(_server->log().size(), requests);  // nothing more is written to the full disk
    EXPECT_EQ(CountRequests("/next_0.ts"), 0);
}

// "Stop all" and at once "start all": the worker stops the jobs after the
// rows were made waiting again, and must not pause them behind the user's back.
TEST_F(DownloadHelperTest, StartAllRightAfterStopAllWins)
{
    _server->SetRateLimit(200 * 1024);
    MakeHelper();
    ASSERT_TRUE(_helper->queue(MakeVideo("sa", 2), "sa", "", 1, "", 1));
    const int id = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] { return CountRequests("/sa_0.ts") > 0 && StatusOf(id) == DownloadStatusDownloading; }));

    _helper->stopAll();
    _helper->startAll();
    _helper->waitUntilIdle();
    ASSERT_NE(StatusOf(id), DownloadStatusPaused);
    _server->SetRateLimit(0);
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(id) == DownloadStatusComplete; }));
    EXPECT_TRUE(SameBytes(id, "sa", 2));
}

// The process ends while a job waits on a server that accepts and never
// answers: the queue goes away well inside the stall time-out, and the
// record is left as it was, not failed.
TEST_F(DownloadHelperTest, DestroyedWhileAJobWaitsOnASilentServer)
{
    SilentServer silent;
    const std::string playlist = _lists.file("silent.m3u8");
    WriteFileBytes(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + silent.url("/v/0.ts") + "\n#EXT-X-ENDLIST\n");
    MakeHelper();
    ASSERT_TRUE(_helper->queue(playlist, "silent", "", 1, "", 1));
    const int id = Downloading::getDownloading()[0]->id;
    ASSERT_TRUE(PumpUntil([&] { return silent.requests() > 0; }));

    // Well inside the stall time-out, the watchdog lets the job go.
    Watchdog watchdog(20, [&silent] { silent.Release(); });
    _helper.reset();
    watchdog.returned();
    EXPECT_TRUE(watchdog.join());
    EXPECT_NE(StatusOf(id), DownloadStatusFailed);
}

TEST(DownloadingSort, CompleteRecordsByLastPathComponent)
{
    TempDir home;
    setenv("VEXA_HOME", home.path().c_str(), 1);
    DatabaseHelper::installAsConfigStore();
    Setting::checkDatabaseVersion();
    for (const char* name : {"x/Beta", "alpha", "z/gamma"}) {
        Downloading record;
        record.name = name;
        record.url = std::string("/l/") + name;
        record.status = DownloadStatusComplete;
        ASSERT_TRUE(Downloading::insert(record));
    }
    auto list = Downloading::getDownloading(DownloadStatusComplete);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name, "alpha");
    EXPECT_EQ(list[1]->name, "x/Beta");
    EXPECT_EQ(list[2]->name, "z/gamma");
    unsetenv("VEXA_HOME");
}

}  // namespace
