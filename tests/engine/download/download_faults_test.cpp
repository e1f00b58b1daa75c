// Downloads against servers that misbehave: each case must end in bounded
// time with a bounded number of requests, either with every file byte for
// byte what the server holds, or with a clear failure, and never with a
// block on disk that the server does not hold.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/download/item_header.h"
#include "tests/engine/download/download_test_util.h"
#include "tests/support/misbehaving_server.h"

namespace {

// Four blocks, the last one short, and whole transport packets.
constexpr size_t kSegmentBytes = 188 * 532;
// Three entries, each a seeded random body of kSegmentBytes, which is 100016 bytes.
constexpr int kSegments = 3;
constexpr double kCaseSeconds = 60;  // far above any case's own time, even on a loaded machine

using Fault = MisbehavingServer::Fault;

// Gives "/seg1.ts" for 1, matching the names MediaPlaylist lists, so setup can target one entry.
std::string SegmentPath(int i) { return "/seg" + std::to_string(i) + ".ts"; }

// Builds an ended playlist of kSegments entries, each entry_seconds long; with 61 seconds a single
// failed entry is already over the minute budget.
std::string MediaPlaylist(int entry_seconds)
{
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string(entry_seconds) + "\n";
    text += "# a comment long enough that the playlist is longer than what tells it from media\n";
    for (int i = 0; i < kSegments; i++)
        text += "#EXTINF:" + std::to_string(entry_seconds) + ",\nseg" + std::to_string(i) + ".ts\n";
    return text + "#EXT-X-ENDLIST\n";
}

// What a case prepares beyond the sound server: faults, other documents,
// and item files of an earlier run (entry -> blocks already on disk).
struct CaseSetup {
    // Held by reference, so every change a setup makes applies to the server the case runs
    // against.
    MisbehavingServer& server;
    // Each pair names an entry index and the blocks to mark present; SeedItem writes these before
    // the job is opened.
    std::vector<std::pair<int, std::vector<int>>> seeds;
    void Break(const std::string& path, const Fault& fault) { server.SetFault(path, fault); }
};

// One scenario: its setup breaks the server or seeds files, and the expectations say whether the
// open succeeds, how the job ends and how many requests are allowed.
struct Case {
    const char* name;
    int entry_seconds;  // 61: one failed entry is more than the failure budget
    std::function<void(CaseSetup&)> setup;
    // When false, OpenJob must return -1 and leave nothing behind, and status is not checked.
    bool opens;
    int32_t status;     // the job's end when it opens
    int max_requests;   // every request the server saw
};

// Lets a case fill in its Fault inside a lambda, so each row of the braced table stays a single
// expression.
Fault Make(const std::function<void(Fault&)>& fill)
{
    Fault fault;
    fill(fault);
    return fault;
}

// Each row's request cap counts the playlist fetch as well as every segment request, retries
// included.
const Case kCases[] = {
    {"a size no item can hold fails the entry", 61,
     [](CaseSetup& s) {
         s.Break(SegmentPath(1), Make([](Fault& f) {
                     f.ignore_ranges = true;
                     f.content_length = "100000000000000000";
                 }));
     },
     true, JOB_GAVE_UP, 6},
    {"a server ignoring the resume range restarts the item from 0", 2,
     [](CaseSetup& s) {
         // Blocks 0 and 1 of entry 0 are already on disk, so the job resumes that entry with a
         // range request after its opening one.
         s.seeds.push_back({0, {0, 1}});
         s.Break(SegmentPath(0), Make([](Fault& f) {
                     f.after = 1;  // the opening request is answered soundly
                     f.ignore_ranges = true;
                 }));
     },
     true, JOB_FINISHED, 8},
    {"a range answered from another start is no data", 61,
     [](CaseSetup& s) {
         s.seeds.push_back({0, {0, 1}});
         s.Break(SegmentPath(0), Make([](Fault& f) {
                     f.after = 1;
                     f.range_start_shift = -int64_t(CATCH_BLOCK_SIZE);
                 }));
     },
     true, JOB_GAVE_UP, 6},
    {"a range of another total is no data", 61,
     [](CaseSetup& s) {
         s.seeds.push_back({0, {0, 1}});
         s.Break(SegmentPath(0), Make([](Fault& f) {
                     f.after = 1;
                     f.range_total_extra = 5;
                 }));
     },
     true, JOB_GAVE_UP, 6},
    {"a 416 page to a resume is no data", 61,
     [](CaseSetup& s) {
         s.seeds.push_back({0, {0, 1}});
         s.Break(SegmentPath(0), Make([](Fault& f) { f.refuse_ranges_with_page = true; }));
     },
     true, JOB_GAVE_UP, 6},
    {"a total the format cannot hold fails the entry", 61,
     [](CaseSetup& s) {
         s.Break(SegmentPath(0), Make([](Fault& f) { f.range_total_text = "18446744073709551615"; }));
     },
     true, JOB_GAVE_UP, 4},
    {"a playlist above a megabyte is read whole in one request", 2,
     [](CaseSetup& s) {
         std::string large = MediaPlaylist(2);
         // 2u << 20 is 2 MiB, so the padded playlist is larger than a megabyte and must still be
         // read in one request.
         while (large.size() < (2u << 20))
             large += "# padding padding padding padding padding padding padding padding\n";
         s.server.Put("/list.m3u8", large);
     },
     true, JOB_FINISHED, 4},
    {"a playlist closed early is not kept", 2,
     [](CaseSetup& s) { s.Break("/list.m3u8", Make([](Fault& f) { f.cut_at = 150; })); }, false, 0, 4},
    {"an empty playlist is not kept and asked again", 2,
     [](CaseSetup& s) {
         s.Break("/list.m3u8", Make([](Fault& f) {
                     f.ignore_ranges = true;
                     // A zero Content-Length cut at zero bytes gives an empty body.
                     f.content_length = "0";
                     f.cut_at = 0;
                 }));
     },
     false, 0, 4},
    {"a web page at the playlist address fails to open", 2,
     [](CaseSetup& s) {
         s.Break("/list.m3u8", Make([](Fault& f) {
                     f.replace_body = "<!DOCTYPE html>\n<html><body>Sign in to use this network</body></html>\n";
                 }));
     },
     false, 0, 4},
    {"a playlist behind a byte-order mark fails to open", 2,
     [](CaseSetup& s) {
         s.Break("/list.m3u8", Make([](Fault& f) { f.replace_body = "\xEF\xBB\xBF" + MediaPlaylist(2); }));
     },
     false, 0, 4},
    {"entries that all fail end the job", 2,
     [](CaseSetup& s) {
         // Every segment answers 404, so the job cannot finish; the cap of 12 bounds the retries
         // over the three entries.
         for (int i = 0; i < kSegments; i++)
             s.Break(SegmentPath(i), Make([](Fault& f) { f.status = 404; }));
     },
     true, JOB_GAVE_UP, 12},
    {"a 416 page to a gap fill ends the item", 61,
     [](CaseSetup& s) {
         // The first answer stops short; every jump to fill the gap gets a page.
         s.Break(SegmentPath(0), Make([](Fault& f) {
                     // The first answer stops after 40000 of the 100016 bytes, and every later
                     // range request to fill the rest gets a page instead of data.
                     f.cut_at = 40000;
                     f.refuse_ranges_with_page = true;
                 }));
     },
     true, JOB_GAVE_UP, 12},
    {"a total larger than what is served ends the item", 61,
     [](CaseSetup& s) {
         s.Break(SegmentPath(0), Make([](Fault& f) { f.range_total_extra = 100000; }));
     },
     // The first try completes the blocks there are, so it costs nothing
     // from the budget; the second brings nothing and ends the job.
     true, JOB_GAVE_UP, 20},
    {"a stalled segment is abandoned and fetched again", 2,
     [](CaseSetup& s) {
         s.Break(SegmentPath(1), Make([](Fault& f) {
                     f.stall = true;
                     // The stall comes after 50000 bytes and only once; the 1000 ms stall timeout
                     // set below abandons it, and the refetch completes the entry.
                     f.stall_after = 50000;
                     f.times = 1;
                 }));
     },
     true, JOB_FINISHED, 8},
    {"a body shorter than its length is completed by later requests", 2,
     [](CaseSetup& s) {
         s.Break(SegmentPath(1), Make([](Fault& f) {
                     f.cut_at = 50000;
                     f.times = 1;
                 }));
     },
     true, JOB_FINISHED, 8},
    {"a connection reset after every 40000 bytes finishes while each try completes blocks", 61,
     [](CaseSetup& s) {
         for (int i = 0; i < kSegments; i++)
             s.Break(SegmentPath(i), Make([](Fault& f) {
                         // Each answer is cut by a reset after 40000 bytes, so a 100016-byte
                         // segment needs several tries, each adding whole blocks.
                         f.cut_at = 40000;
                         f.reset = true;
                     }));
     },
     // Three tries a segment; a resumed try opens with a range from 0 first.
     true, JOB_FINISHED, 18},
    {"a reset before the first block counts against the budget", 61,
     [](CaseSetup& s) {
         s.Break(SegmentPath(0), Make([](Fault& f) {
                     // The reset at 20000 bytes comes before a whole block has arrived, so the try
                     // adds nothing and counts against the budget.
                     f.cut_at = 20000;
                     f.reset = true;
                 }));
     },
     true, JOB_GAVE_UP, 4},
    {"an empty segment reply is a failed attempt", 61,
     [](CaseSetup& s) {
         s.Break(SegmentPath(1), Make([](Fault& f) {
                     f.ignore_ranges = true;
                     f.content_length = "0";
                     f.cut_at = 0;
                 }));
     },
     true, JOB_GAVE_UP, 6},
    {"a gzip-coded segment is stored decoded", 2,
     [](CaseSetup& s) {
         s.Break(SegmentPath(1), Make([](Fault& f) {
                     f.ignore_ranges = true;
                     f.gzip = true;
                 }));
     },
     true, JOB_FINISHED, 6},
    {"a playlist decoding to more than 16 MiB is refused", 2,
     [](CaseSetup& s) {
         std::string huge = MediaPlaylist(2);
         // Reserving 17 MiB up front avoids repeated reallocation while the padding grows.
         huge.reserve((17u << 20) + huge.size());
         // 17u << 20 is 17 MiB, above the 16 MiB limit once decoded; gzip keeps it small on the
         // wire, so only the decoded size can refuse it.
         while (huge.size() < (17u << 20))
             huge += "# padding padding padding padding padding padding padding padding\n";
         s.Break("/list.m3u8", Make([&](Fault& f) {
                     f.replace_body = huge;
                     f.gzip = true;
                 }));
     },
     false, 0, 4},
    {"a master naming its variant 1.m3u8 opens", 2,
     [](CaseSetup& s) {
         // The variant's name equals the job's local playlist name, 1.m3u8, and the open must
         // still succeed.
         s.server.Put("/1.m3u8", MediaPlaylist(2));
         s.Break("/list.m3u8", Make([](Fault& f) {
                     f.replace_body = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n1.m3u8\n"
                                      "#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh.m3u8\n";
                 }));
     },
     true, JOB_FINISHED, 6},
    {"interim heads before a segment's reply are skipped", 2,
     [](CaseSetup& s) { s.Break(SegmentPath(2), Make([](Fault& f) { f.early_hints = true; })); }, true,
     JOB_FINISHED, 6},
};

// Writes the item file an earlier run would have left: a header marking
// `blocks` present, with the right bytes in them and zeros elsewhere.
void SeedItem(const std::string& path, const std::string& source, const std::vector<int>& blocks)
{
    CatchHeader header;
    header.size_known = true;
    header.total_size = source.size();
    header.bitmap.assign(size_t(catch_header_words_for(source.size())), 0);
    std::string data(source.size(), '\0');
    for (int block : blocks) {
        // Block b is bit 31 - b % 32 of word b / 32, most significant bit first: block 0 sets
        // 0x80000000 in word 0, block 1 sets 0x40000000.
        header.bitmap[size_t(block / 32)] |= 1u << (31 - block % 32);
        size_t start = size_t(block) * CATCH_BLOCK_SIZE;
        // The last block is shorter, so at most the bytes left after start are replaced; substr
        // stops at the end of the source too.
        data.replace(start, std::min<size_t>(CATCH_BLOCK_SIZE, source.size() - start),
                     source.substr(start, CATCH_BLOCK_SIZE));
    }
    std::vector<uint8_t> bytes = catch_header_encode(header);
    // The file is the encoded header followed by the whole body, where blocks not marked are
    // zeros.
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()) + data);
}

// Every block an item file claims must hold the server's bytes.
void ExpectNoForeignBlock(const std::string& path, const std::string& source)
{
    // No file means no block is claimed, which cannot be wrong.
    if (access(path.c_str(), F_OK) != 0)
        return;
    ItemFile item = ReadItemFile(path);
    if (!item.trusted)
        return;  // a later run starts such a file afresh
    // A complete file must equal the source over total_size; the bitmap is not checked then.
    if (item.header.complete) {
        EXPECT_TRUE(item.data.substr(0, item.header.total_size) == source) << path << " is complete but wrong";
        return;
    }
    // Visits each block that starts below total_size; for 100016 bytes in four blocks, b runs from
    // 0 to 3.
    for (uint64_t b = 0; b * CATCH_BLOCK_SIZE < item.header.total_size; b++) {
        if (!(item.header.bitmap[b / 32] & (1u << (31 - b % 32))))
            continue;
        size_t start = size_t(b * CATCH_BLOCK_SIZE);
        EXPECT_TRUE(item.data.substr(start, CATCH_BLOCK_SIZE) == source.substr(start, CATCH_BLOCK_SIZE))
            << path << " block " << b;
    }
}

// A refused open must leave neither the local playlist 1.m3u8 nor any file whose name contains
// ".part".
bool HasLeftovers(const std::string& dir)
{
    bool found = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            found |= name == "1.m3u8" || name.find(".part") != std::string::npos;
        }
        closedir(d);
    }
    return found;
}

TEST(DownloadFaults, EveryCaseEndsTruthfully)
{
    std::vector<std::string> sources;
    // Fixed seeds 11, 12 and 13 give the same bodies on every run.
    for (int i = 0; i < kSegments; i++)
        sources.push_back(RandomBytes(kSegmentBytes, uint32_t(11 + i)));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh server, job folder and manager for each case keep request counts and files from
        // carrying over.
        MisbehavingServer server;
        server.Put("/list.m3u8", MediaPlaylist(c.entry_seconds));
        for (int i = 0; i < kSegments; i++)
            server.Put(SegmentPath(i), sources[size_t(i)]);
        TempDir jobs;
        CaseSetup setup{server, {}};
        c.setup(setup);
        // Seeds are written before OpenJob so the job finds them as an earlier run's items.
        for (const auto& seed : setup.seeds)
            SeedItem(jobs.file(std::to_string(seed.first) + ".mav"), sources[size_t(seed.first)], seed.second);

        RefPtr<VPlaylistCatchManager> manager = new VPlaylistCatchManager();
        // A 1000 ms stall timeout lets the stalled case end well inside kCaseSeconds.
        manager->SetStallTimeout(1000);
        int32_t id = manager->OpenJob(server.url("/list.m3u8").c_str(), jobs.path().c_str(), nullptr);
        if (!c.opens) {
            EXPECT_EQ(id, -1);
            EXPECT_FALSE(HasLeftovers(jobs.path()));
            // A second open must ask the server again; a failed first open leaves nothing that
            // stands in its way.
            int asked = server.Requests("/list.m3u8");
            EXPECT_EQ(manager->OpenJob(server.url("/list.m3u8").c_str(), jobs.path().c_str(), nullptr), -1);
            EXPECT_GT(server.Requests("/list.m3u8"), asked);  // nothing cached stands in its way
            EXPECT_LE(server.TotalRequests(), c.max_requests);
            continue;
        }
        ASSERT_GE(id, 0);
        RefPtr<CPlaylistCatch> job = manager->FindJob(id);
        job->Start();
        EXPECT_TRUE(WaitFor(
            [&] {
                int32_t status = job->GetJobStatus();
                return status == JOB_FINISHED || status == JOB_GAVE_UP;
            },
            kCaseSeconds));
        EXPECT_EQ(job->GetJobStatus(), c.status);
        // Stop comes before the item files are read, so the checks see what the job left on disk.
        job->Stop(1);
        for (int i = 0; i < kSegments; i++) {
            std::string path = jobs.file(std::to_string(i) + ".mav");
            // A finished job must leave each item trusted, complete and equal to the source, and
            // every case must leave no block that differs from the server's bytes.
            if (c.status == JOB_FINISHED) {
                ItemFile item = ReadItemFile(path);
                EXPECT_TRUE(item.trusted && item.header.complete) << i;
                EXPECT_TRUE(item.data == sources[size_t(i)]) << i;
            }
            ExpectNoForeignBlock(path, sources[size_t(i)]);
        }
        EXPECT_LE(server.TotalRequests(), c.max_requests);
        manager->CloseAll();
    }
}

}  // namespace
