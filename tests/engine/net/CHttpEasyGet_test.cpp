// Ranges, Seek and DownloadToFile against a real file server.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/CHttpEasyGet.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace {

// Bytes depend on their position, so a shifted or misplaced range shows up as a mismatch. For
// example, byte 1 is 7 and byte 251 is (1757 + 1) & 0xff = 222.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

class CHttpEasyGetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 300000 bytes is larger than the 100000 limit and smaller than the 1048576 limit in
        // DownloadToFileLimit.
        _content = Pattern(300000);
        ASSERT_TRUE(WriteFileBytes(_files.file("media.bin"), _content));
        _server = std::make_unique<RangeFileServer>(_files.path());
    }

    TempDir _files;
    TempDir _out;
    std::string _content;
    std::unique_ptr<RangeFileServer> _server;
};

TEST_F(CHttpEasyGetTest, DownloadToFileStoresTheWholeBody)
{
    CHttpEasyGet http(_server->url("/media.bin").c_str());
    std::string path = _out.file("copy.bin");
    // A limit of -1 means no limit, and the result is the number of bytes stored, here the whole
    // body.
    EXPECT_EQ(http.DownloadToFile(path.c_str(), -1), static_cast<int64_t>(_content.size()));
    EXPECT_TRUE(http.completed());
    EXPECT_EQ(http.content_size(), _content.size());
    EXPECT_EQ(ReadFileBytes(path), _content);
}

TEST_F(CHttpEasyGetTest, DownloadToFileLimit)
{
    struct Case {
        int64_t limit;
        int64_t result;
        bool completed;
    };
    // A limit below the body size fails with -1 and is not completed. A limit above it stores all
    // 300000 bytes.
    const Case cases[] = {
        {100000, -1, false},
        {1048576, 300000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        CHttpEasyGet http(_server->url("/media.bin").c_str());
        std::string path = _out.file("limited.bin");
        EXPECT_EQ(http.DownloadToFile(path.c_str(), c.limit), c.result);
        EXPECT_EQ(http.completed(), c.completed);
        std::string stored = ReadFileBytes(path);
        // The file holds at least the smaller of the limit and the body size, and what it holds is
        // a prefix of the source.
        EXPECT_GE(static_cast<int64_t>(stored.size()), std::min<int64_t>(c.limit, 300000));
        EXPECT_EQ(stored, _content.substr(0, stored.size()));
    }
}

TEST_F(CHttpEasyGetTest, DownloadToFileFailures)
{
    CHttpEasyGet missing(_server->url("/none.bin").c_str());
    // A 404 fails the download, but its status code can still be read.
    EXPECT_EQ(missing.DownloadToFile(_out.file("x").c_str(), -1), -1);
    EXPECT_EQ(missing.GetStatusCode(), 404);

    CHttpEasyGet unwritable(_server->url("/media.bin").c_str());
    // A path inside a folder that does not exist cannot be opened for writing, so the download
    // fails.
    EXPECT_EQ(unwritable.DownloadToFile(_out.file("no/such/folder").c_str(), -1), -1);
    EXPECT_FALSE(unwritable.completed());
}

TEST(CHttpEasyGet, CutBodyIsNotCompleted)
{
    // The server announces more than it sends: the bytes are stored, but
    // the download fails instead of passing for whole.
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(70000, 'c'),
                           "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + std::string(70000, 'c')});
    TempDir out;
    // The first request gets the reply that sends 70000 of its 100000 announced bytes. The second
    // gets the reply that sends everything it announces.
    CHttpEasyGet cut(server.url("/cut").c_str());
    EXPECT_EQ(cut.DownloadToFile(out.file("cut").c_str(), -1), -1);
    EXPECT_FALSE(cut.completed());
    // The 70000 received bytes stay on disk even though the result is -1.
    EXPECT_EQ(ReadFileBytes(out.file("cut")).size(), 70000u);
    CHttpEasyGet whole(server.url("/whole").c_str());
    EXPECT_EQ(whole.DownloadToFile(out.file("whole").c_str(), -1), 70000);
    EXPECT_TRUE(whole.completed());
}

TEST_F(CHttpEasyGetTest, SeekRequestsTheRestOnANewConnection)
{
    CHttpEasy http(_server->url("/media.bin").c_str());
    // With always-range on, the first request asks for bytes=0-, so a 206 reply is what lets the
    // stream report that it can seek.
    http.SetAlwaysRange(true);
    ASSERT_TRUE(http.Open(nullptr));
    EXPECT_TRUE(http.IsSeekable());
    EXPECT_EQ(http.GetSize(), _content.size());
    char head[10];
    ASSERT_EQ(http.Read(head, 10), 10);
    EXPECT_EQ(std::string(head, 10), _content.substr(0, 10));

    // Seek answers 1 and sends a new request for bytes=123456-. The rest is then 300000 - 123456 =
    // 176544 bytes.
    EXPECT_EQ(http.Seek(123456), 1);
    Fetched rest;
    ReadToEnd(http, &rest, 4096);
    EXPECT_EQ(rest.last_read, 0);
    EXPECT_EQ(rest.body, _content.substr(123456));
    http.Close();

    auto log = _server->log();
    // Exactly two requests: the one from Open and the one made by Seek, which was answered 206.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].range, "bytes=0-");
    EXPECT_EQ(log[1].range, "bytes=123456-");
    EXPECT_EQ(log[1].status, 206);
}

TEST_F(CHttpEasyGetTest, SeekToTheEndOrBeyondReadsNothing)
{
    // Both cases, the exact end and 5000 bytes past it, must read 0 bytes without marking the
    // stream as failed.
    for (uint64_t position : {static_cast<uint64_t>(_content.size()), static_cast<uint64_t>(_content.size()) + 5000}) {
        SCOPED_TRACE(position);
        CHttpEasy http(_server->url("/media.bin").c_str());
        ASSERT_TRUE(http.Open(nullptr));
        EXPECT_EQ(http.Seek(position), 1);
        char byte;
        EXPECT_EQ(http.Read(&byte, 1), 0);
        EXPECT_FALSE(http.HasFailed());
        http.Close();
    }
}

TEST_F(CHttpEasyGetTest, WithoutRangesTheStreamIsNotSeekable)
{
    // The server ignores Range headers and answers 200, so even with always-range on the stream
    // reports that it cannot seek.
    _server->SetRangesEnabled(false);
    CHttpEasy http(_server->url("/media.bin").c_str());
    http.SetAlwaysRange(true);
    ASSERT_TRUE(http.Open(nullptr));
    EXPECT_FALSE(http.IsSeekable());
    EXPECT_EQ(http.GetStatusCode(), 200);
    http.Close();
}

TEST_F(CHttpEasyGetTest, SeekThatFailsLeavesTheStreamAtItsEnd)
{
    CHttpEasy http(_server->url("/media.bin").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    RangeFileServer::Fault fault;
    fault.status = 503;
    // The fault is set after Open, so only the request made by Seek gets the 503.
    _server->SetFault("/media.bin", fault);
    // Seek still answers 1, but the stream then reads as if it had ended.
    EXPECT_EQ(http.Seek(1000), 1);
    char buffer[16];
    EXPECT_EQ(http.Read(buffer, sizeof buffer), 0);
    http.Close();
}

TEST_F(CHttpEasyGetTest, OpensAgainAfterClose)
{
    CHttpEasy http(_server->url("/media.bin").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    // The position reached before Close does not carry over: the reopened stream reads the whole
    // body from byte 0.
    http.Seek(_content.size() + 10);
    http.Close();
    ASSERT_TRUE(http.Open(nullptr));
    Fetched again;
    ReadToEnd(http, &again, 65536);
    EXPECT_EQ(again.body, _content);
    http.Close();
}

}  // namespace
