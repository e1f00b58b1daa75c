#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/download/job_desc.h"
#include "engine/support/ffp_clock.h"
#include "tests/engine/download/download_test_util.h"
#include "tests/support/range_file_server.h"

namespace {

class PlaylistCatchTest : public ::testing::Test {
protected:
    void SetUp() override { _manager = new VPlaylistCatchManager(); }

    void TearDown() override
    {
        _manager->CloseAll();
        _manager = nullptr;
        _server.reset();
    }

    void ServeHls(int seconds = 6)
    {
        ASSERT_TRUE(MakeHlsFolder(_media.path(), seconds, 2));
        _server = std::make_unique<RangeFileServer>(_media.path());
    }

    // A playlist of our own over named files (which need not exist).
    void ServePlaylist(const std::string& text)
    {
        WriteFileBytes(_media.file("list.m3u8"), text);
        _server = std::make_unique<RangeFileServer>(_media.path());
    }

    RefPtr<CPlaylistCatch> Open()
    {
        int32_t id = _manager->OpenJob(_server->url("/list.m3u8").c_str(), _jobs.path().c_str(), nullptr);
        EXPECT_GE(id, 0);
        return _manager->FindJob(id);
    }

    std::vector<std::string> Targets()
    {
        std::vector<std::string> targets;
        for (const auto& entry : _server->log())
            targets.push_back(entry.target);
        return targets;
    }

    TempDir _media;
    TempDir _jobs;
    std::unique_ptr<RangeFileServer> _server;
    RefPtr<VPlaylistCatchManager> _manager;
};

TEST_F(PlaylistCatchTest, ThreeEntriesCompleteWithEveryByte)
{
    ServeHls();
    auto job = Open();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->GetJobStatus(), JOB_NEVER_STARTED);
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    EXPECT_EQ(job->GetProgress(), 100u);
    EXPECT_EQ(job->GetTotalDuration(), 6000);
    EXPECT_EQ(job->GetDoneMs(), 6000u);
    uint64_t total = 0;
    for (int i = 0; i < 3; i++) {
        std::string source = ReadFileBytes(_media.file("seg" + std::to_string(i) + ".ts"));
        EXPECT_EQ(ReadItemFile(_jobs.file(std::to_string(i) + ".mav")).data, source) << i;
        total += source.size();
    }
    EXPECT_EQ(job->GetKnownBytes(), total);

    // The local copy remembers the origin's range support and final URL.
    std::string local = ReadFileBytes(_jobs.file("1.m3u8"));
    EXPECT_NE(local.find("#EXT-KAVO-HTTPRANGE:true"), std::string::npos);
    EXPECT_NE(local.find("#EXT-KAVO-HTTPREDIRECTURL:" + _server->url("/list.m3u8")), std::string::npos);
    job->Stop(1);
    JobDesc desc;
    ASSERT_TRUE(job_desc_load(_jobs.file("desc"), &desc));
    EXPECT_EQ(desc.source_url, _server->url("/list.m3u8"));
    ASSERT_EQ(desc.entries.size(), 3u);
    EXPECT_EQ(desc.entries[2].url, _server->url("/seg2.ts"));
    EXPECT_EQ(desc.entries[2].path, _jobs.path() + "/2.mav");
}

// Done, the job sleeps until someone needs it: no pass at all while nothing
// happens (a paused playlist whose download is done must not wake the
// machine), and a command still gets its answer at once.
TEST_F(PlaylistCatchTest, FinishedJobSleepsUntilACommand)
{
    ServeHls();
    auto job = Open();
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    ffp_sleep_us(100000);  // the pass that saw the end is over
    uint64_t passes = job->PassCount();
    ffp_sleep_us(1000000);
    EXPECT_LE(job->PassCount() - passes, 1u);
    job->Start();  // answered by the scheduler, so it must wake for it
    EXPECT_GT(job->PassCount(), passes);
    job->Stop(1);
    job->Stop(1);
}

// Callers that reach a sleeping job at the same moment each get their
// answer: one wake may stand for several commands.
TEST_F(PlaylistCatchTest, CommandsSentTogetherAreAllAnswered)
{
    ServeHls();
    auto job = Open();
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    constexpr int kCallers = 4;
    for (int round = 0; round < 20; round++) {
        // Shared with the callers, which may outlive a failed round.
        auto answered = std::make_shared<std::atomic<int>>(0);
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; i++)
            callers.emplace_back([answered, raw = job.get()] {
                raw->Start();
                ++*answered;
            });
        if (!WaitFor([&] { return answered->load() == kCallers; }, 60)) {
            // The callers stay blocked: leave them, and the job they wait on.
            for (auto& caller : callers)
                caller.detach();
            new RefPtr<CPlaylistCatch>(job);
            _manager->RemoveJob(job->GetId());
            FAIL() << "round " << round << ": " << answered->load() << " of " << kCallers << " answered";
        }
        for (auto& caller : callers)
            caller.join();
        for (int i = 0; i < kCallers; i++)
            job->Stop(1);
    }
    job->Stop(1);
}

TEST_F(PlaylistCatchTest, FailingEntryIsSkippedAndRetriedAfterTheLast)
{
    ServeHls();
    // One failure only: retried at once, a failing server would eat the
    // failure budget before the test could mend it.
    RangeFileServer::Fault fault;
    fault.status = 503;
    fault.times = 1;
    _server->SetFault("/seg1.ts", fault);
    auto job = Open();
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    std::vector<std::string> segments;
    for (const auto& target : Targets())
        if (target != "/list.m3u8" && (segments.empty() || segments.back() != target))
            segments.push_back(target);
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(segments[0], "/seg0.ts");
    EXPECT_EQ(segments[1], "/seg1.ts");
    EXPECT_EQ(segments[2], "/seg2.ts");
    EXPECT_EQ(segments.back(), "/seg1.ts");
    EXPECT_EQ(ReadItemFile(_jobs.file("1.mav")).data, ReadFileBytes(_media.file("seg1.ts")));
}

TEST_F(PlaylistCatchTest, GivesUpAfterMoreThanAMinuteOfFailedPlayTimeAndRestarts)
{
    ServePlaylist("#EXTM3U\n#EXTINF:30,\nmissing0.ts\n#EXTINF:25,\nmissing1.ts\n#EXTINF:10,\nmissing2.ts\n"
                  "#EXT-X-ENDLIST\n");
    auto job = Open();
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_GAVE_UP; }));
    std::vector<std::string> targets = Targets();
    // 30 + 25 s are within the budget; the third failure ends it.
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[3], "/missing2.ts");
    job->Start();  // a later start tries again, from the entry it gave up on
    ASSERT_TRUE(WaitFor([&] { return Targets().size() > 4; }));
    EXPECT_EQ(Targets()[4], "/missing2.ts");
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_GAVE_UP; }));
    job->Stop(1);
    job->Stop(1);
}

TEST_F(PlaylistCatchTest, TwoStartsNeedTwoStops)
{
    ServeHls();
    _server->SetRateLimit(20 * 1024);
    auto job = Open();
    job->Start();
    job->Start();
    job->Stop(1);
    EXPECT_EQ(job->GetJobStatus(), JOB_DOWNLOADING);
    _manager->RemoveJob(job->GetId());
    EXPECT_TRUE(_manager->FindJob(job->GetId()));  // still downloading: kept
    job->Stop(1);
    EXPECT_EQ(job->GetJobStatus(), JOB_FINISHED);
    _manager->RemoveJob(job->GetId());
    EXPECT_FALSE(_manager->FindJob(job->GetId()));
    // The stopped entry resumes later from its blocks.
    _server->SetRateLimit(0);
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED && job->GetProgress() == 100; }));
    job->Stop(1);
    EXPECT_EQ(ReadItemFile(_jobs.file("0.mav")).data, ReadFileBytes(_media.file("seg0.ts")));
}

TEST_F(PlaylistCatchTest, DescOfAnotherPlaylistMakesItemsStartOver)
{
    ServeHls();
    // A complete-looking item of another source and a desc naming that source.
    std::string seg0 = ReadFileBytes(_media.file("seg0.ts"));
    CatchHeader header;
    header.size_known = true;
    header.total_size = seg0.size();
    header.bitmap.assign(size_t(catch_header_words_for(seg0.size())), 0);
    header.bitmap[0] = 0x80000000u;  // block 0 "present", with wrong bytes
    std::vector<uint8_t> bytes = catch_header_encode(header);
    WriteFileBytes(_jobs.file("0.mav"), std::string(bytes.begin(), bytes.end()) + std::string(seg0.size(), 'z'));
    // An https source is as much a web address as the job's http one.
    WriteFileBytes(_jobs.file("desc"), job_desc_encode("https://elsewhere/other.m3u8", 3, {}));
    auto job = Open();
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    job->Stop(1);
    for (const auto& entry : _server->log())
        EXPECT_TRUE(entry.range.empty() || entry.range == "bytes=0-") << entry.target << " " << entry.range;
    EXPECT_EQ(ReadItemFile(_jobs.file("0.mav")).data, seg0);
}

TEST(PlaylistCatch, WebUrlsAreHttpAndHttps)
{
    TempDir dir;
    const struct {
        const char* url;
        const char* web;
    } kCases[] = {
        {"HTTPS://host/a.m3u8", "HTTPS://host/a.m3u8"},
        {"http://host/a.m3u8", "http://host/a.m3u8"},
        {"/local/a.m3u8", ""},
        {"httpsx/a.m3u8", ""},
    };
    for (const auto& c : kCases) {
        RefPtr<CPlaylistCatch> job = new CM3U8Catch(nullptr, 0, c.url, dir.path().c_str());
        EXPECT_EQ(job->GetHttpUrl(), c.web) << c.url;
    }
}

// The player adopts a server-side seek item for an entry the job is part way
// through. The seek item feeds playback, but the offline copy must still end
// up with the whole entry under its own URL and file.
TEST_F(PlaylistCatchTest, AdoptedSeekItemLeavesTheEntryWhole)
{
    ServePlaylist("#EXTM3U\n#EXTINF:2,\ns0.ts\n#EXTINF:2,\ns1.ts\n#EXTINF:2,\ns2.ts\n#EXT-X-ENDLIST\n");
    std::vector<std::string> sources;
    for (int i = 0; i < 3; i++) {
        sources.push_back(RandomBytes(188 * 2000, uint32_t(10 + i)));
        WriteFileBytes(_media.file("s" + std::to_string(i) + ".ts"), sources.back());
    }
    _server->SetRateLimit(400 * 1024);  // the seek comes while entry 1 downloads
    auto job = Open();
    ASSERT_TRUE(job);
    job->Start();
    RefPtr<CCatchItem> own;
    ASSERT_TRUE(WaitFor([&] {
        job->FindItem(&own, 1);
        return own && own->GetProgress() > 0;
    }));

    // This test server ignores the query, so the seek item holds the whole
    // entry too; what matters is where the job keeps the entry.
    RefPtr<CCatchItem> seek_item;
    job->CreateItem(&seek_item, 1, (_server->url("/s1.ts") + "?start=120000").c_str(), 120000);
    ASSERT_TRUE(seek_item);
    job->ActivateItem(seek_item);
    _server->SetRateLimit(0);
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    EXPECT_EQ(job->GetProgress(), 100u);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(ReadItemFile(_jobs.file(std::to_string(i) + ".mav")).data == sources[size_t(i)]) << i;
    job->ReleaseItem(seek_item);
    job->Stop(1);

    // A later run resumes the entry from its own URL and file.
    JobDesc desc;
    ASSERT_TRUE(job_desc_load(_jobs.file("desc"), &desc));
    ASSERT_EQ(desc.entries.size(), 3u);
    EXPECT_EQ(desc.entries[1].url, _server->url("/s1.ts"));
    EXPECT_EQ(desc.entries[1].path, _jobs.path() + "/1.mav");
}

TEST_F(PlaylistCatchTest, PlayerItemsAndModes)
{
    ServePlaylist("#EXTM3U\n#EXTINF:2,\ns0.ts\n#EXTINF:2,\ns1.ts\n#EXTINF:2,\ns2.ts\n#EXTINF:2,\ns3.ts\n"
                  "#EXTINF:2,\ns4.ts\n#EXT-X-ENDLIST\n");
    for (int i = 0; i < 5; i++)
        WriteFileBytes(_media.file("s" + std::to_string(i) + ".ts"), RandomBytes(188 * 2000, uint32_t(i)));
    _server->SetRateLimit(100 * 1024);
    auto job = Open();
    job->Start();

    // A server-side seek: entry 4 from another URL, into a file of its own.
    RefPtr<CCatchItem> seek_item;
    job->CreateItem(&seek_item, 4, (_server->url("/s4.ts") + "?start=120000").c_str(), 120000);
    ASSERT_TRUE(seek_item);
    EXPECT_EQ(seek_item->GetIndex(), 4);
    std::string path;
    seek_item->CopyPath(&path);
    EXPECT_EQ(path, _jobs.path() + "/4_120000.mav");

    // The player asks for entry 3: the job switches its download there.
    RefPtr<CCatchItem> item;
    job->CreateItem(&item, 3, nullptr, 0);
    ASSERT_TRUE(item);
    job->ActivateItem(item);
    EXPECT_EQ(job->FindItemIndexByUrl(_server->url("/s3.ts").c_str()), 3);
    ASSERT_TRUE(WaitFor([&] { return item->GetProgress() > 0; }));

    // Local only: the current entry stops; back to normal: it goes on.
    job->SetMode(1);
    EXPECT_EQ(item->GetStatus(), CATCH_STOPPED);
    _server->SetRateLimit(0);
    job->SetMode(0);
    ASSERT_TRUE(WaitFor([&] { return item->GetStatus() == CATCH_COMPLETE; }));
    char buffer[188];
    EXPECT_EQ(item->ReadNext(buffer, sizeof(buffer), 1000), int(sizeof(buffer)));
    job->ReleaseItem(item);
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    seek_item->Stop();
    job->Stop(1);
}

}  // namespace
