// Response heads and body framing against replayed server replies.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/CHttpEasy.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/scripted_server.h"

namespace {

// One replayed reply and what it must produce: whether Open succeeds, the status code, and how the
// body ends.
struct FixtureCase {
    const char* file;
    bool opened;
    int status;        // GetStatusCode after Open
    const char* body;  // nullptr: not compared
    int last_read;     // 0 clean end, -1 failure
};

// This is the body expected from all three chunked fixtures: 64 + 48 + 32 + 1 = 145 bytes.
const std::string kChunkedBody = std::string(64, 'a') + std::string(48, 'b') + std::string(32, 'c') + "\n";

// Rows that fail Open still check the status whenever the status line was parsed (999, or 200 with
// a bad head). A status of 0 appears both where no HTTP status line was parsed and for the ICY
// line, which opens anyway.
const FixtureCase kFixtures[] = {
    {"curl0001_basic_200_content_length.http", true, 200, "-foo-\n", 0},
    {"curl0002_status_no_reason_phrase_close_delimited.http", true, 200, "", 0},
    {"curl0047_http10_close_delimited_body.http", true, 200, "-foo- within foo -!foo-\n", 0},
    {"curl3025_icy_200_status_line.http", true, 0, "MooMoo\n", 0},
    // Every status of 400 and above other than 401 and 416 is refused.
    {"curl1429_status_code_999.http", false, 999, nullptr, 0},
    {"curl0334_status_204_with_chunked_header.http", true, 204, "", 0},
    {"curl0249_status_304_with_content_length.http", true, 304, "", 0},
    {"curl0771_conflicting_content_lengths.http", true, 200, "-foo-\n", 0},
    {"curl1274_obs_fold_header_continuation.http", true, 200, "-foo-\n", 0},
    {"curl0034_chunked_lf_headers_chunk_extension.http", true, 200, kChunkedBody.c_str(), 0},
    {"curl0266_chunked_trailer_declared.http", true, 200, kChunkedBody.c_str(), 0},
    {"curl1417_chunked_lines_without_cr.http", true, 200, kChunkedBody.c_str(), 0},
    {"curl0365_chunked_and_content_length.http", true, 200, "chunked data fun", 0},
    {"curl0036_chunked_bad_chunk_size.http", true, 200, "a\n", -1},
    {"curl0207_chunked_connection_closed_early.http", true, 200, nullptr, -1},
    {"curl1416_chunked_size_overflow.http", true, 200, "", -1},
    {"curl0037_empty_reply.http", false, 0, nullptr, 0},
    {"curl0066_http09_no_status_line.http", false, 0, nullptr, 0},
    {"curl1267_invalid_status_line_HTTPr.http", false, 0, nullptr, 0},
    {"curl1665_headers_without_terminating_blank_line.http", false, 200, nullptr, 0},
    {"curl0178_negative_content_length.http", false, 200, nullptr, 0},
    {"curl0092_range_416_with_body.http", true, 416, "bad\n", 0},
    {"curl1475_range_416_malformed_content_range.http", true, 416, "", 0},
};

// For rows that fail Open, only opened and status are checked; the body and its end are not looked
// at.
TEST(CHttpEasyFraming, RepliesFromFixtures)
{
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        ScriptedServer server({HttpFixture(c.file)});
        Fetched got = Fetch(server.url("/f"));
        EXPECT_EQ(got.opened, c.opened);
        EXPECT_EQ(got.status, c.status);
        if (!c.opened)
            continue;
        if (c.body) {
            EXPECT_EQ(got.body, c.body);
        }
        EXPECT_EQ(got.last_read, c.last_read);
        // The failure flag must agree with the last Read: a -1 end sets it and a clean 0 leaves it
        // clear.
        EXPECT_EQ(got.failed, c.last_read < 0);
    }
}

// Only the size is compared here; a count of exactly 1024 shows that no chunk was dropped or cut
// short at one of the body's zero bytes.
TEST(CHttpEasyFraming, ChunkedBinaryBodyArrivesWhole)
{
    ScriptedServer server({HttpFixture("curl0373_chunked_binary_zeros.http")});
    Fetched got = Fetch(server.url("/f"), 100);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.body.size(), 1024u);
    EXPECT_EQ(got.last_read, 0);
}

struct WireCase {
    const char* name;
    std::string reply;
    bool opened;
    std::string body;
    int last_read;
};

TEST(CHttpEasyFraming, BodiesByFraming)
{
    // Note the asymmetry: a chunked body cut short ends in -1, but a Content-Length body cut short
    // ("plain body cut short") ends in a quiet 0. 9223372036854775808 is 2^63, one past the
    // largest signed 64-bit value, so it is refused even though it fits in 64 unsigned bits.
    const WireCase cases[] = {
        {"one chunk then the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         true, "hello", 0},
        {"cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhel", true, "hel", -1},
        {"chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true, "", -1},
        {"negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n", true, "", -1},
        {"Content-Length stops the read", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", true, "abc", 0},
        {"plain body cut short ends quietly", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "abc", 0},
        {"body until close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, "all of it", 0},
        {"header line without colon", "HTTP/1.1 200 OK\r\nbogus\r\n\r\nx", false, "", 0},
        {"status line without a number", "HTTP/1.1 OK\r\n\r\nx", false, "", 0},
        {"Content-Length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx", false, "", 0},
        {"Content-Length past any file offset", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nx",
         false, "", 0},
        {"Content-Range end at the 64-bit limit",
         "HTTP/1.1 206 OK\r\nContent-Range: bytes 0-18446744073709551615/5\r\n\r\nx", false, "", 0},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.reply});
        Fetched got = Fetch(server.url("/"));
        EXPECT_EQ(got.opened, c.opened);
        if (!c.opened)
            continue;
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.last_read, c.last_read);
        EXPECT_EQ(got.failed, c.last_read < 0);
    }
}

// Only 206 makes the response seekable; 200 does not. 416 opens but cannot seek, every other
// status of 400 and above is refused, and the ICY line opens with status 0.
TEST(CHttpEasyFraming, StatusDecidesAcceptanceAndSeekability)
{
    struct Case {
        const char* status_line;
        bool opened;
        int status;
        bool seekable;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", true, 200, false},
        {"HTTP/1.1 206 Partial Content", true, 206, true},
        {"HTTP/1.1 404 Not Found", false, 404, false},
        {"HTTP/1.1 500 Oops", false, 500, false},
        {"HTTP/1.1 416 Range Not Satisfiable", true, 416, false},
        {"HTTP/1.0 204 No Content", true, 204, false},
        {"ICY 200 OK", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status_line);
        ScriptedServer server({std::string(c.status_line) + "\r\nContent-Length: 0\r\n\r\n"});
        Fetched got = Fetch(server.url("/"));
        EXPECT_EQ(got.opened, c.opened);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.seekable, c.seekable);
    }
}

// GetSize takes the total 1000 from Content-Range rather than the 100 from Content-Length. Reading
// stops after those 100 bytes, so "trailing junk" never reaches the body.
TEST(CHttpEasyFraming, ContentRangeGivesSizeAndPosition)
{
    std::string body(100, 'r');
    ScriptedServer server({"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\n"
                           "Content-Length: 100\r\n\r\n" + body + "trailing junk"});
    CHttpEasy http(server.url("/").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    EXPECT_EQ(http.GetSize(), 1000u);
    EXPECT_TRUE(http.IsSeekable());
    Fetched got;
    ReadToEnd(http, &got);
    EXPECT_EQ(got.body, body);
    EXPECT_EQ(got.last_read, 0);
    http.Close();
}

// A total of 2^64 - 1 makes the Content-Range invalid, so GetSize falls back to the Content-Length
// of 940, and GetContentRange answers false.
TEST(CHttpEasyFraming, AbsurdTotalsAreNoSize)
{
    ScriptedServer server({"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-939/18446744073709551615\r\n"
                           "Content-Length: 940\r\n\r\n" + std::string(940, 'a')});
    CHttpEasy http(server.url("/").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    EXPECT_EQ(http.GetSize(), 940u);
    // All three outputs are null here; only the result is checked.
    EXPECT_FALSE(http.GetContentRange(nullptr, nullptr, nullptr));
    http.Close();
}

TEST(CHttpEasyFraming, OverlongHeadsFailInsteadOfGrowing)
{
    // Each of the three heads grows past any sane size in a different way: one 100000-byte header
    // value, 5000 small headers, and a 100000-byte reason phrase. Open must fail each time instead
    // of buffering without bound.
    const std::string cases[] = {
        "HTTP/1.1 200 OK\r\nX-Long: " + std::string(100000, 'x') + "\r\n\r\n",
        "HTTP/1.1 200 OK\r\n" + [] {
            std::string many;
            for (int i = 0; i < 5000; i++)
                many += "X-" + std::to_string(i) + ": y\r\n";
            return many;
        }() + "\r\n",
        "HTTP/1.1 200 " + std::string(100000, 'y') + "\r\n\r\n",
    };
    for (const std::string& reply : cases) {
        ScriptedServer server({reply});
        CHttpEasy http(server.url("/").c_str());
        EXPECT_FALSE(http.Open(nullptr));
    }
}

TEST(CHttpEasyFraming, OverlongChunkLineFails)
{
    // The head itself is fine, so Open succeeds; the 100000-byte chunk extension after ';' must
    // make the body read fail with -1.
    ScriptedServer server({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(100000, 'e') + "\r\nhello"});
    Fetched got = Fetch(server.url("/"));
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.last_read, -1);
    EXPECT_TRUE(got.failed);
}

}  // namespace
