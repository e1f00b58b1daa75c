/*
 * Tests CCatchItem, which downloads one HTTP resource into a local file and serves reads from it.
 * The file is an encoded CatchHeader holding the size, a complete flag and a bitmap of finished
 * blocks, followed by the data. The fixture writes random bytes, serves them with RangeFileServer
 * and builds items that point at that URL and at an output file. Ranges reads back the Range
 * header of each request the server logged. Tests call Start, wait on GetStatus or GetProgress,
 * then Stop, and inspect the file with ReadItemFile and FirstUnmarkedBlock. Other cases use
 * ScriptedServer replies or hand-encoded headers to reach refusals, short bodies, untrusted files
 * and offsets past 4 GiB.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/download/CCatchItem.h"
#include "tests/engine/download/download_test_util.h"
#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"

namespace {

constexpr size_t kMiB = 1 << 20;

class CatchItemTest : public ::testing::Test {
protected:
    // Each call replaces _content, rewrites seg.ts and starts a fresh server. The loop in
    // ResumeAsksARangeWithoutTheRangeTag relies on this for each pass.
    void Serve(size_t size)
    {
        _content = RandomBytes(size);
        WriteFileBytes(_files.file("seg.ts"), _content);
        _server = std::make_unique<RangeFileServer>(_files.path());
    }

    // always_range is handed to SetAlwaysRange. name chooses the file in _out, and using the same
    // name again reopens a file an earlier item left behind.
    RefPtr<CCatchItem> MakeItem(bool always_range, const std::string& name = "0.mav")
    {
        RefPtr<CCatchItem> item = new CCatchItem(_server->url("/seg.ts").c_str(), _out.file(name).c_str(), 0);
        item->SetAlwaysRange(always_range);
        return item;
    }

    // One entry per logged request, in the order the server received them.
    std::vector<std::string> Ranges()
    {
        std::vector<std::string> ranges;
        for (const auto& entry : _server->log())
            ranges.push_back(entry.range);
        return ranges;
    }

    // _files holds what the server serves, and _out holds the item files.
    TempDir _files;
    TempDir _out;
    std::string _content;
    // Declared last so that it is destroyed first, and the server stops before either TempDir is
    // removed.
    std::unique_ptr<RangeFileServer> _server;
};

TEST_F(CatchItemTest, DownloadsWholeSegmentThenServesItWithoutNetwork)
{
    // One byte count past a whole MiB, so the last block holds only 1000 bytes.
    Serve(kMiB + 1000);
    auto item = MakeItem(true);
    EXPECT_EQ(item->Start(), CONTROL_STARTED);
    ASSERT_TRUE(WaitFor([&] { return item->GetStatus() == CATCH_COMPLETE; }));
    EXPECT_EQ(item->Stop(), CONTROL_STOPPED);
    EXPECT_EQ(item->GetTotalSize(), _content.size());
    EXPECT_FLOAT_EQ(item->GetProgress(), 1.0f);
    EXPECT_TRUE(item->IsSeekable());
    ItemFile file = ReadItemFile(_out.file("0.mav"));
    ASSERT_TRUE(file.trusted);
    EXPECT_TRUE(file.header.complete);
    // Bitmap words are 32-bit, so 33 blocks need two words, 8 bytes on top of the 22 fixed header
    // bytes.
    EXPECT_EQ(file.header.header_length, 22u + 4 * 2);  // 33 blocks: two words
    EXPECT_EQ(file.data, _content);

    // A second item on the same file never touches the network.
    _server.reset();
    RefPtr<CCatchItem> again = new CCatchItem("http://127.0.0.1:1/gone.ts", _out.file("0.mav").c_str(), 0);
    again->Start();
    ASSERT_TRUE(WaitFor([&] { return again->GetStatus() == CATCH_COMPLETE; }));
    EXPECT_FLOAT_EQ(again->GetProgress(), 1.0f);
    again->OpenReader();
    std::string read(_content.size(), '\0');
    size_t done = 0;
    while (done < read.size()) {
        // ReadNext returns the number of bytes handed over; the loop keeps reading until the whole
        // content has been read.
        int n = again->ReadNext(read.data() + done, int(read.size() - done), 1000);
        ASSERT_GT(n, 0);
        done += size_t(n);
    }
    EXPECT_EQ(read, _content);
    EXPECT_EQ(again->ReadNext(read.data(), 100, 100), 0);  // the end
    again->CloseReader();
    EXPECT_EQ(again->Stop(), CONTROL_STOPPED);
}

TEST_F(CatchItemTest, InterruptedDownloadResumesAtFirstUnmarkedBlock)
{
    Serve(kMiB);
    // 400 KiB/s keeps the 1 MiB download slow enough to be stopped partway.
    _server->SetRateLimit(400 * 1024);
    auto item = MakeItem(true);
    item->Start();
    ASSERT_TRUE(WaitFor([&] { return item->GetProgress() * kMiB > 300000; }));
    item->RequestStop();
    item->Stop();
    EXPECT_EQ(item->GetStatus(), CATCH_STOPPED);
    ItemFile partial = ReadItemFile(_out.file("0.mav"));
    ASSERT_TRUE(partial.trusted);
    EXPECT_FALSE(partial.header.complete);
    // The byte offset of the first block not marked done. It must be above 0 and a whole number of
    // blocks.
    int64_t resume = FirstUnmarkedBlock(partial.header);
    ASSERT_GT(resume, 0);
    EXPECT_EQ(resume % int64_t(CATCH_BLOCK_SIZE), 0);
    // The figure shown counts the whole blocks the file keeps, not the bytes
    // of the block cut short: reopening shows the same figure, not a lower one.
    uint64_t kept = 0;
    for (uint32_t word : partial.header.bitmap)
        kept += uint64_t(__builtin_popcount(word)) * CATCH_BLOCK_SIZE;
    float stopped = item->GetProgress();
    EXPECT_FLOAT_EQ(stopped, float(double(kept) / kMiB));
    auto reopened = MakeItem(true);
    // A local-only item reads its header without the network, so its progress comes from the
    // bitmap alone.
    reopened->SetLocalOnly(true);
    reopened->Start();
    reopened->Stop();
    EXPECT_EQ(reopened->GetStatus(), CATCH_STOPPED);
    EXPECT_FLOAT_EQ(reopened->GetProgress(), stopped);

    _server->SetRateLimit(0);
    // Clears the log so Ranges lists only the requests of the resumed item.
    _server->ClearLog();
    auto resumed = MakeItem(true);
    resumed->Start();
    ASSERT_TRUE(WaitFor([&] { return resumed->GetStatus() == CATCH_COMPLETE; }));
    resumed->Stop();
    std::vector<std::string> ranges = Ranges();
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "bytes=0-");  // the opening request, which shows range support
    // The download then continues from the first missing block, not from byte 0.
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(resume) + "-");
    EXPECT_EQ(ReadItemFile(_out.file("0.mav")).data, _content);
}

TEST_F(CatchItemTest, ServerWithoutRangesStaysSequentialAndRestartsFromZero)
{
    Serve(kMiB);
    // With ranges off, every reply is a whole-body 200.
    _server->SetRangesEnabled(false);
    _server->SetRateLimit(400 * 1024);
    auto item = MakeItem(true);
    item->Start();
    ASSERT_TRUE(WaitFor([&] { return item->GetProgress() > 0.1f; }));
    EXPECT_FALSE(item->IsSeekable());
    item->OpenReader();
    // Without range support the reader cannot jump ahead of the sequential download.
    EXPECT_FALSE(item->SeekReader(900000));  // no jump without ranges
    item->CloseReader();
    item->RequestStop();
    item->Stop();

    _server->SetRateLimit(0);
    auto again = MakeItem(true);
    again->Start();
    ASSERT_TRUE(WaitFor([&] { return again->GetStatus() == CATCH_COMPLETE; }));
    again->Stop();
    // Every request, from both runs, got a 200, so the second run downloaded from byte 0 again.
    for (const auto& entry : _server->log())
        EXPECT_EQ(entry.status, 200);
    EXPECT_EQ(ReadItemFile(_out.file("0.mav")).data, _content);
}

// A playlist that does not say the server takes ranges (as the application
// writes its own) still resumes from the blocks on disk: the opening asks a
// range because the file holds blocks. Only a server answering that with 200
// makes the item read everything again from byte 0.
TEST_F(CatchItemTest, ResumeAsksARangeWithoutTheRangeTag)
{
    struct Case {
        bool ranges;          // the server honours Range
        bool from_blocks;     // the second run must ask from the first missing block
    };
    // Honoured ranges must resume from the first missing block. Ignored ranges mean the single 200
    // reply is read whole.
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.ranges ? "ranges honoured" : "ranges ignored");
        Serve(kMiB);
        _server->SetRateLimit(400 * 1024);
        auto first = MakeItem(true, "tagless.mav");
        first->Start();
        ASSERT_TRUE(WaitFor([&] { return first->GetProgress() * kMiB > 300000; }));
        first->RequestStop();
        first->Stop();
        int64_t resume = FirstUnmarkedBlock(ReadItemFile(_out.file("tagless.mav")).header);
        ASSERT_GT(resume, 0);

        _server->SetRateLimit(0);
        _server->SetRangesEnabled(c.ranges);
        _server->ClearLog();
        // always_range is off here, unlike the first run, standing for a playlist without the
        // range tag.
        auto resumed = MakeItem(false, "tagless.mav");
        resumed->Start();
        ASSERT_TRUE(WaitFor([&] { return resumed->GetStatus() == CATCH_COMPLETE; }));
        resumed->Stop();
        std::vector<std::string> ranges = Ranges();
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(ranges[0], "bytes=0-");  // asked although the playlist did not say so
        if (c.from_blocks) {
            ASSERT_GE(ranges.size(), 2u);
            EXPECT_EQ(ranges[1], "bytes=" + std::to_string(resume) + "-");
        } else {
            EXPECT_EQ(ranges.size(), 1u);  // the 200 is read whole, from byte 0
        }
        EXPECT_EQ(ReadItemFile(_out.file("tagless.mav")).data, _content);
        // Removes the file so the next pass starts without blocks on disk.
        unlink(_out.file("tagless.mav").c_str());
    }
}

TEST_F(CatchItemTest, ReaderFarAheadMakesTheDownloadJumpThere)
{
    Serve(4 * kMiB);
    // At 256 KiB/s the sequential download is far from 3 MiB when the reader seeks there.
    _server->SetRateLimit(256 * 1024);
    auto item = MakeItem(true);
    item->Start();
    item->OpenReader();
    // 5000 bytes into the block that starts at 3 MiB, so the jump is expected to ask
    // "bytes=3145728-", the start of that block.
    const uint64_t far = 3 * kMiB + 5000;
    ASSERT_TRUE(item->SeekReader(far));
    std::string got(1000, '\0');
    int n = 0;
    ASSERT_TRUE(WaitFor([&] { return (n = item->ReadNext(got.data(), 1000, 1000)) > 0; }, 10));
    EXPECT_EQ(got.substr(0, size_t(n)), _content.substr(far, size_t(n)));
    // The read position moves on by exactly the bytes returned.
    EXPECT_EQ(item->GetReadPosition(), far + uint64_t(n));
    bool jumped = false;
    for (const auto& range : Ranges())
        jumped |= range == "bytes=" + std::to_string(3 * kMiB) + "-";
    EXPECT_TRUE(jumped);
    // A read of a range not yet fetched gives nothing rather than zeros.
    char probe[64];
    memset(probe, 0x5a, sizeof(probe));
    // The 0x5a fill is left in probe; the only check is that ReadAt returns 0 for an unfetched
    // range.
    EXPECT_EQ(item->ReadAt(2 * kMiB, probe, sizeof(probe), 50), 0);
    item->CloseReader();

    // The gaps get filled: the whole segment ends up on disk.
    _server->SetRateLimit(0);
    // Once the limit is lifted, the gaps before and after the jump are filled until the item is
    // complete.
    ASSERT_TRUE(WaitFor([&] { return item->GetStatus() == CATCH_COMPLETE; }, 30));
    item->Stop();
    EXPECT_EQ(ReadItemFile(_out.file("0.mav")).data, _content);
}

TEST_F(CatchItemTest, StallingServerReadsOnlyWhatArrivedAndStopsPromptly)
{
    Serve(kMiB);
    RangeFileServer::Fault fault;
    fault.stall = true;
    // The server sends 100000 bytes and then holds the connection open without sending more.
    fault.stall_after = 100000;
    _server->SetFault("/seg.ts", fault);
    auto item = MakeItem(false);
    item->Start();
    item->OpenReader();
    std::string got(200000, '\0');
    size_t done = 0;
    // Appends each read to got and returns ReadNext's result, so the waits can both test it and
    // count the bytes.
    auto read = [&] {
        int n = item->ReadNext(got.data() + done, int(got.size() - done), 200);
        if (n > 0)
            done += size_t(n);
        return n;
    };
    // What the server sent before it stalled arrives; nothing past it is
    // handed over.
    ASSERT_TRUE(WaitFor([&] { return read() >= 0 && done >= 100000; }));
    // Drains whatever is left until a read returns 0 or less.
    while (read() > 0) {
    }
    EXPECT_EQ(done, 100000u);
    // The figure shown counts only whole blocks: the three before the stall
    // (marked just after their bytes are written).
    const float three_blocks = float(3.0 * CATCH_BLOCK_SIZE / kMiB);
    EXPECT_TRUE(WaitFor([&] { return item->GetProgress() == three_blocks; }));
    EXPECT_EQ(got.substr(0, done), _content.substr(0, done));
    item->CloseReader();
    // The stalled connection is never closed, so the item is still downloading here.
    EXPECT_EQ(item->GetStatus(), CATCH_DOWNLOADING);
    EXPECT_EQ(item->Stop(), CONTROL_STOPPED);  // the stall does not hold the stop
    EXPECT_EQ(item->GetStatus(), CATCH_STOPPED);
    EXPECT_EQ(item->Stop(), CONTROL_STOPPED);  // a second stop returns at once
}

TEST(CatchItem, AnswersToARefusedFirstRangeAndShortBodies)
{
    TempDir out;
    std::string body = RandomBytes(10000);
    struct Case {
        const char* name;
        std::string reply;        // for requests without a Range header
        bool refuse_range;        // answer 416 to a request with Range
        bool packet_check;
        int32_t status;
        int32_t error;
        uint64_t total;
    };
    // A 200 reply with no Content-Length, so its end is marked only by the server closing the
    // connection.
    auto close_delimited = [](size_t n) {
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(n, 'G');
    };
    // With the packet check on, 1880 bytes complete and 1881 fail as short; with it off, 1881
    // complete. A body cut below its Content-Length fails but keeps the 10000 total from the
    // header.
    const Case kCases[] = {
        {"416 first", "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + body, true, true, CATCH_COMPLETE, 0, 10000},
        {"1880 packets", close_delimited(1880), false, true, CATCH_COMPLETE, 0, 1880},
        {"1881 bytes", close_delimited(1881), false, true, CATCH_FAILED, CATCH_ERROR_SHORT, 0},
        {"1881 unchecked", close_delimited(1881), false, false, CATCH_COMPLETE, 0, 1881},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nConnection: close\r\n\r\n" + body.substr(0, 9000),
         false, true, CATCH_FAILED, CATCH_ERROR_SHORT, 10000},
    };
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Called for every request. In the refusal case, any request carrying a Range header gets
        // a 416, and the rest get the scripted reply.
        ScriptedServer server([&](const std::string& request, int) -> ScriptedReply {
            if (c.refuse_range && RequestHeader(request, "Range") != "")
                return ScriptedReply("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
            return ScriptedReply(c.reply);
        });
        // A separate output file per case, so no case resumes from another case's blocks.
        std::string path = out.file(std::to_string(n++) + ".mav");
        RefPtr<CCatchItem> item = new CCatchItem(server.url("/seg.ts").c_str(), path.c_str(), 0);
        item->SetAlwaysRange(c.refuse_range);
        item->SetPacketCheck(c.packet_check);
        item->Start();
        // Waits for an end state; the failed cases pass this wait too, so their status also
        // compares at or above CATCH_COMPLETE.
        ASSERT_TRUE(WaitFor([&] { return item->GetStatus() >= CATCH_COMPLETE; }));
        item->Stop();
        EXPECT_EQ(item->GetStatus(), c.status);
        EXPECT_EQ(item->GetErrorCode(), c.error);
        EXPECT_EQ(item->GetTotalSize(), c.total);
        if (c.refuse_range) {
            // After the 416, the item asks again with no Range header and stores the full body.
            ASSERT_EQ(server.requests().size(), 2u);
            EXPECT_EQ(RequestHeader(server.requests()[1], "Range"), "");
            EXPECT_EQ(ReadItemFile(path).data, body);
        }
    }
}

TEST(CatchItem, UntrustworthyHeadersMeanAFreshFile)
{
    TempDir out;
    std::string path = out.file("0.mav");
    RefPtr<CCatchItem> item = new CCatchItem("http://127.0.0.1:1/x.ts", path.c_str(), 0);
    // Local only and no file on disk, so the item stops without completing.
    item->SetLocalOnly(true);
    item->Start();
    item->Stop();
    EXPECT_EQ(item->GetStatus(), CATCH_STOPPED);  // local only, nothing on disk
    item->OpenReader();
    EXPECT_FALSE(item->LoadHeader());  // a new, empty file

    // Claims to be complete with 100000 bytes, holds 1000.
    CatchHeader header;
    // A header claiming a complete 100000-byte file with every block marked.
    header.size_known = true;
    header.complete = true;
    header.total_size = 100000;
    header.bitmap.assign(size_t(catch_header_words_for(100000)), 0xffffffffu);
    std::vector<uint8_t> bytes = catch_header_encode(header);
    // Only 1000 data bytes follow the header, fewer than it claims.
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()) + std::string(1000, 'x'));
    RefPtr<CCatchItem> truncated = new CCatchItem("http://127.0.0.1:1/x.ts", path.c_str(), 0);
    truncated->OpenReader();
    // The header is rejected, the size stays 0, and reads return nothing rather than trusting the
    // bitmap.
    EXPECT_FALSE(truncated->LoadHeader());
    EXPECT_EQ(truncated->GetTotalSize(), 0u);
    char buffer[16];
    EXPECT_EQ(truncated->ReadAt(0, buffer, sizeof(buffer), 20), 0);
    truncated->CloseReader();
}

TEST(CatchItem, OffsetsBeyondFourGiBUseSixtyFourBits)
{
    TempDir out;
    std::string path = out.file("big.mav");
    // A 5 GiB total, so offsets past 4 GiB do not fit in 32 bits.
    const uint64_t total = 5ull << 30;
    CatchHeader header;
    header.size_known = true;
    header.complete = true;
    header.total_size = total;
    header.bitmap.assign(size_t(catch_header_words_for(total)), 0xffffffffu);
    std::vector<uint8_t> bytes = catch_header_encode(header);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    const uint64_t at = (4ull << 30) + 12345;
    // The marker is written past the header at 4 GiB + 12345, a data offset above the 32-bit
    // range.
    ASSERT_EQ(pwrite(fd, "marker", 6, off_t(bytes.size() + at)), 6);
    ASSERT_EQ(ftruncate(fd, off_t(bytes.size() + total)), 0);  // sparse: no real space used
    close(fd);

    RefPtr<CCatchItem> item = new CCatchItem("http://127.0.0.1:1/big.flv", path.c_str(), 0);
    item->SetLocalOnly(true);
    item->Start();
    // A local-only item whose header says complete reaches CATCH_COMPLETE without any network
    // access.
    ASSERT_TRUE(WaitFor([&] { return item->GetStatus() == CATCH_COMPLETE; }));
    EXPECT_EQ(item->GetTotalSize(), total);
    item->OpenReader();
    // Seeking to the marker's offset and reading it back shows that 64-bit offsets work end to
    // end.
    ASSERT_TRUE(item->SeekReader(at));
    char got[6];
    ASSERT_EQ(item->ReadNext(got, 6, 100), 6);
    EXPECT_EQ(std::string(got, 6), "marker");
    item->CloseReader();
    item->Stop();
}

}  // namespace
