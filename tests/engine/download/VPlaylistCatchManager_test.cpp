/*
 * Exercises the catch manager and its C wrapper against in-process servers. The tests cover
 * opening jobs into an existing folder, handing out ids and reusing them for the same source or
 * its local copy, and reading status through out-parameters. They also cover removals that wait
 * until a job is no longer downloading, following a master playlist to its first variant only,
 * refusing playlists that cannot be read, and aborting opens per owner. Each test checks both what
 * the manager returns and which requests the server saw.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/download/catcher.h"
#include "tests/engine/download/download_test_util.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"

namespace {

// Builds a whole HTTP/1.1 200 reply whose Content-Length matches the body, so scripted handlers
// can return plain bodies; for "abc" the header reads "Content-Length: 3".
std::string Ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A one-entry media playlist of 2 seconds with an end marker, used wherever any valid variant or
// playlist will do.
const char kMediaPlaylist[] = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts\n#EXT-X-ENDLIST\n";

TEST(CatchManager, IdsReuseRemovalAndQueries)
{
    TempDir media, jobs;
    ASSERT_TRUE(MakeHlsFolder(media.path(), 4, 2));
    WriteFileBytes(media.file("copy.m3u8"), ReadFileBytes(media.file("list.m3u8")));
    RangeFileServer server(media.path());
    catcher_t* catcher = catcher_new();
    // A null catcher and an empty URL are both refused with -1.
    EXPECT_EQ(catcher_open(nullptr, server.url("/list.m3u8").c_str(), jobs.path().c_str()), -1);
    EXPECT_EQ(catcher_open(catcher, "", jobs.path().c_str()), -1);
    // The folders a and b do not exist yet, so these opens fail; second is overwritten below once
    // the folders exist.
    int32_t first = catcher_open(catcher, server.url("/list.m3u8").c_str(), (jobs.path() + "/a").c_str());
    int32_t second = catcher_open(catcher, server.url("/copy.m3u8").c_str(), (jobs.path() + "/b").c_str());
    EXPECT_EQ(first, -1);  // the folder must exist: the manager does not create it
    mkdir((jobs.path() + "/a").c_str(), 0777);
    mkdir((jobs.path() + "/b").c_str(), 0777);
    first = catcher_open(catcher, server.url("/list.m3u8").c_str(), (jobs.path() + "/a").c_str());
    second = catcher_open(catcher, server.url("/copy.m3u8").c_str(), (jobs.path() + "/b").c_str());
    // Ids count from 0 in open order, and reopening the same URL into the same folder returns the
    // existing id instead of a new one.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(catcher_open(catcher, server.url("/list.m3u8").c_str(), (jobs.path() + "/a").c_str()), 0);
    // The player opens the local copy: the same job.
    EXPECT_EQ(catcher_open(catcher, (jobs.path() + "/a/1.m3u8").c_str(), (jobs.path() + "/a").c_str()), 0);

    // Sentinel values show whether catcher_query writes its out-parameters; for id -1 and the
    // unknown id 42 they must stay as set.
    int32_t status = -7, speed = -7, percent = -7;
    int64_t duration = -7;
    uint64_t bytes = 7;
    catcher_query(catcher, -1, &status, &speed, &percent, &duration, &bytes);
    catcher_query(catcher, 42, &status, &speed, &percent, &duration, &bytes);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(duration, -7);
    EXPECT_EQ(bytes, 7u);

    server.SetRateLimit(40 * 1024);  // slow enough to be still downloading below
    catcher_start(catcher, first);
    catcher_remove(catcher, first);  // still downloading: stays
    catcher_query(catcher, first, &status, &speed, &percent, &duration, &bytes);
    // Status 2 is read while the job downloads and status 1 once it is done; the duration of 4000
    // ms is the 4-second folder made above.
    EXPECT_EQ(status, 2);
    EXPECT_EQ(duration, 4000);
    server.SetRateLimit(0);
    ASSERT_TRUE(WaitFor([&] {
        catcher_query(catcher, first, &status, &speed, &percent, &duration, &bytes);
        return status == 1;
    }));
    EXPECT_EQ(percent, 100);
    catcher_stop(catcher, first);
    catcher_remove(catcher, first);
    // Reset so the check below proves that a query for a removed id writes nothing; the null
    // out-parameters must be accepted as well.
    status = -7;
    catcher_query(catcher, first, &status, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(status, -7);  // gone
    catcher_close(catcher);
    // Closing a null catcher must be harmless.
    catcher_close(nullptr);
}

// A plain FLV file made by ffmpeg is wrapped as a playlist of kind 0 with one entry whose total
// size is the file's, and with range support detected from the server.
TEST(CatchManager, PlainMediaBecomesASingleEntryPlaylist)
{
    TempDir media, jobs;
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 3 -c:v libx264 -preset ultrafast -f flv " +
                          media.file("clip.flv")));
    std::string source = ReadFileBytes(media.file("clip.flv"));
    RangeFileServer server(media.path());
    RefPtr<VPlaylistCatchManager> manager = new VPlaylistCatchManager();
    int32_t id = manager->OpenJob(server.url("/clip.flv").c_str(), jobs.path().c_str(), nullptr);
    ASSERT_EQ(id, 0);
    auto job = manager->FindJob(id);
    RefPtr<CPlaylistParser> parser;
    job->GetParser(&parser);
    EXPECT_EQ(parser->GetKind(), 0);
    ASSERT_EQ(parser->GetSegmentCount(), 1);
    EXPECT_EQ(parser->GetTotalSize(), int64_t(source.size()));
    EXPECT_TRUE(parser->GetHttpRange());
    // rfind with position 0 tests for a prefix: the local copy must begin with the
    // "#KAVO-PLAYLIST" line.
    EXPECT_EQ(ReadFileBytes(jobs.file("1.m3u8")).rfind("#KAVO-PLAYLIST\n", 0), 0u);
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return job->GetJobStatus() == JOB_FINISHED; }));
    EXPECT_EQ(job->GetProgress(), 100u);
    EXPECT_EQ(ReadItemFile(jobs.file("0.mav")).data, source);
    manager->CloseAll();
}

TEST(CatchManager, FollowsTheFirstVariantAndKeepsItsFileInTheFolder)
{
    TempDir jobs;
    std::string folder = jobs.path() + "/a/b";
    ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
    // The folder is two levels deep, so a variant path with "../.." could reach the temporary root
    // if it were not flattened; each case pairs a variant path with the local name the test
    // expects in the folder.
    const struct {
        const char* variant;
        const char* local_name;
    } kCases[] = {
        {"low/index.m3u8", "index.m3u8"},
        {"v/../../evil.m3u8", "v_.._.._evil.m3u8"},
        {"/abs/x.m3u8", "abs_x.m3u8"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.variant);
        // The master names the case's variant first and high.m3u8 second; every other target gets
        // the one-entry media playlist.
        ScriptedServer server([&](const std::string& request, int) -> ScriptedReply {
            if (RequestTarget(request) == "/master.m3u8")
                return Ok(std::string("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n") + c.variant +
                          "\n#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh.m3u8\n");
            return Ok(kMediaPlaylist);
        });
        RefPtr<VPlaylistCatchManager> manager = new VPlaylistCatchManager();
        int32_t id = manager->OpenJob(server.url("/master.m3u8").c_str(), folder.c_str(), nullptr);
        ASSERT_GE(id, 0);
        EXPECT_EQ(ReadFileBytes(folder + "/" + c.local_name).rfind("#EXTM3U", 0), 0u);
        EXPECT_EQ(server.requests().size(), 2u);  // the master and its first variant only
        // A file at the temporary root would mean the variant was written two levels above the job
        // folder.
        EXPECT_NE(access((jobs.path() + "/evil.m3u8").c_str(), F_OK), 0);
        // Clearing the folder between cases lets each case's file check see only its own output.
        ASSERT_EQ(system(("rm -f " + folder + "/*").c_str()), 0);
    }
}

TEST(CatchManager, RefusedPlaylistsAndSelfNamingMasters)
{
    TempDir jobs;
    {
        // A master whose variant is itself must not recurse for ever.
        ScriptedServer server([&](const std::string&, int) -> ScriptedReply {
            // Every request returns the same master, whose only variant is master.m3u8 itself, so
            // the open must end with -1 instead of following it repeatedly.
            return Ok("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmaster.m3u8\n# padding padding padding\n");
        });
        RefPtr<VPlaylistCatchManager> manager = new VPlaylistCatchManager();
        EXPECT_EQ(manager->OpenJob(server.url("/master.m3u8").c_str(), jobs.path().c_str(), nullptr), -1);
    }
    {
        // 416 to the first Range: the playlist is fetched again plainly.
        ScriptedServer server([&](const std::string& request, int) -> ScriptedReply {
            // Any request with a Range header gets 416, and one without gets the playlist, so the
            // open succeeds only through a plain retry.
            if (!RequestHeader(request, "Range").empty())
                return ScriptedReply("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
            return Ok(kMediaPlaylist);
        });
        RefPtr<VPlaylistCatchManager> manager = new VPlaylistCatchManager();
        int32_t id = manager->OpenJob(server.url("/list.m3u8").c_str(), jobs.path().c_str(), "r.m3u8");
        ASSERT_EQ(id, 0);
        RefPtr<CPlaylistParser> parser;
        manager->FindJob(id)->GetParser(&parser);
        EXPECT_EQ(parser->GetSegmentCount(), 1);
        // After the plain retry the parser records that the origin has no range support.
        EXPECT_FALSE(parser->GetHttpRange());
    }
    {
        ScriptedServer server([&](const std::string&, int) -> ScriptedReply {
            return ScriptedReply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        });
        RefPtr<VPlaylistCatchManager> manager = new VPlaylistCatchManager();
        EXPECT_EQ(manager->OpenJob(server.url("/none.m3u8").c_str(), jobs.path().c_str(), "n.m3u8"), -1);
        EXPECT_NE(access(jobs.file("n.m3u8").c_str(), F_OK), 0);  // nothing half-fetched is left
        // A local playlist path that does not exist fails too.
        EXPECT_EQ(manager->OpenJob(jobs.file("missing.m3u8").c_str(), jobs.path().c_str(), nullptr), -1);
    }
}

// One abort of an owner ends its open whenever it lands: before the open
// began, as it starts, or while its fetch waits on a stalled server. It is
// remembered for that owner alone, until the owner resumes.
TEST(CatchManager, AnAbortHoldsForTheOwnersOpensStillToCome)
{
    TempDir jobs;
    MisbehavingServer server;
    // The 4000 '#' characters pad the body so that stalling after 8 bytes leaves the fetch waiting
    // mid-body.
    server.Put("/stalled.m3u8", std::string(kMediaPlaylist) + std::string(4000, '#'));
    server.Put("/list.m3u8", kMediaPlaylist);
    MisbehavingServer::Fault stall;
    stall.stall = true;
    stall.stall_after = 8;
    server.SetFault("/stalled.m3u8", stall);
    RefPtr<VPlaylistCatchManager> manager = new VPlaylistCatchManager();
    manager->SetStallTimeout(120000);  // only the abort can end these opens
    const std::string stalled = server.url("/stalled.m3u8");

    enum Moment { BEFORE_THE_OPEN, AS_IT_STARTS, WHILE_IT_STALLS };
    for (Moment moment : {BEFORE_THE_OPEN, AS_IT_STARTS, WHILE_IT_STALLS}) {
        SCOPED_TRACE(moment);
        // The owner is passed by address; ResumeOpens at the end of each round clears its abort,
        // so the next round starts without one.
        int owner = 0;
        // Counting requests first lets the BEFORE_THE_OPEN round show that the refused open never
        // reached the server.
        const int requestsBefore = server.Requests("/stalled.m3u8");
        if (moment == BEFORE_THE_OPEN)
            manager->AbortOpens(&owner);
        std::atomic<bool> done{false};
        // id is written by the opener thread and read only after join, which orders the write
        // before the read.
        int32_t id = 0;
        std::thread opener([&] {
            id = manager->OpenJob(stalled.c_str(), jobs.path().c_str(), "s.m3u8", &owner);
            done = true;
        });
        if (moment == AS_IT_STARTS)
            manager->AbortOpens(&owner);
        if (moment == WHILE_IT_STALLS) {
            ASSERT_TRUE(WaitFor([&] { return server.Requests("/stalled.m3u8") > requestsBefore; }));
            manager->AbortOpens(&owner);
        }
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        while (!done) {  // only when the check above failed: end the open so the test can go on
            manager->AbortOpens(&owner);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        opener.join();
        EXPECT_EQ(id, -1);
        if (moment == BEFORE_THE_OPEN) {
            EXPECT_EQ(server.Requests("/stalled.m3u8"), requestsBefore);  // not even asked
        }

        // Remembered for this owner; any other opens as before.
        int other = 0;
        // The abort still stands after the stalled open has ended, so even a sound playlist is
        // refused for this owner, while another owner opens it.
        EXPECT_EQ(manager->OpenJob(server.url("/list.m3u8").c_str(), jobs.path().c_str(), "l.m3u8", &owner), -1);
        EXPECT_GE(manager->OpenJob(server.url("/list.m3u8").c_str(), jobs.path().c_str(), "l.m3u8", &other), 0);
        manager->ResumeOpens(&owner);
        EXPECT_GE(manager->OpenJob(server.url("/list.m3u8").c_str(), jobs.path().c_str(), "l.m3u8", &owner), 0);
    }
}

}  // namespace
