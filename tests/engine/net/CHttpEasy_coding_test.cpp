// Bodies sent with a gzip or deflate content coding come back decoded.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/CHttpEasy.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/compression.h"
#include "tests/support/scripted_server.h"

namespace {

// A way to compress a body and the Content-Encoding it goes out under.
struct Coding {
    // name only labels the trace output, compress builds the coded body from the plain one, and
    // header is the Content-Encoding value sent with it.
    const char* name;
    std::string (*compress)(const std::string&);
    const char* header;
};
const Coding kGzip{"gzip", Gzip, "gzip"};
// kZlib and kRaw both go out as "deflate", so the client must tell the zlib-wrapped stream from
// the raw one by its bytes alone.
const Coding kZlib{"zlib", ZlibDeflate, "deflate"};
const Coding kRaw{"raw deflate", RawDeflate, "deflate"};

// Content-Length counts the coded bytes, not the decoded ones, so the framing ends exactly where
// the compressed body ends.
std::string CodedReply(const std::string& coding, const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

// kXml is the one decoded body expected from both deflate fixtures, the zlib-wrapped one and the
// raw one.
const std::string kXml = HttpFixture("data-xml1.decoded");

TEST(CHttpEasyCoding, FixtureBodies)
{
    struct Case {
        const char* file;
        std::string body;
        int last_read;
    };
    // A last_read of 0 is a clean end and -1 a failure; every row must still open, so the broken
    // gzip header shows up only as an empty body ending in -1.
    const Case cases[] = {
        {"curl0220_gzip_uppercase_token.http", "line 1\n line 2\n  line 3\n", 0},
        {"curl0224_gzip_fextra_fname_fcomment.http", "uncompressed gzip data with long gzip header\n", 0},
        {"curl0222_deflate_zlib_wrapped.http", kXml, 0},
        {"curl0232_deflate_raw.http", kXml, 0},
        {"curl2305_gzip_two_members.http", "Hello, World!\n", 0},
        {"curl0328_content_encoding_none.http", "Q- What did 0 say to 8? A- Nice Belt!\n", 0},
        {"curl0221_gzip_broken_header.http", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScriptedServer server({HttpFixture(c.file)});
        Fetched got = Fetch(server.url("/"));
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.last_read, c.last_read);
    }
}

TEST(CHttpEasyCoding, BrokenDeflateFailsInsteadOfEndingEarly)
{
    ScriptedServer server({HttpFixture("curl0223_deflate_broken_and_truncated.http")});
    Fetched got = Fetch(server.url("/"));
    ASSERT_TRUE(got.opened);
    // A deflate stream that breaks must end in -1 with the failure flag set, never in a 0 that
    // would pass a truncated body off as whole.
    EXPECT_EQ(got.last_read, -1);
    EXPECT_TRUE(got.failed);
}

TEST(CHttpEasyCoding, LargeBodiesDecodeWholeInSmallReads)
{
    // Highly compressible: each input buffer yields far more than one Read takes.
    std::string plain;
    for (int i = 0; i < 200000; i++)
        plain += "line " + std::to_string(i % 97) + "\n";
    for (const Coding& coding : {kGzip, kZlib, kRaw}) {
        SCOPED_TRACE(coding.name);
        std::string coded = coding.compress(plain);
        ScriptedServer server({CodedReply(coding.header, coded)});
        CHttpEasy http(server.url("/").c_str());
        ASSERT_TRUE(http.Open(nullptr));
        // GetSize reports the coded length from Content-Length, so it can be far smaller than the
        // decoded body read below.
        EXPECT_EQ(http.GetSize(), coded.size());
        Fetched got;
        ReadToEnd(http, &got, 1024);
        EXPECT_EQ(got.last_read, 0);
        EXPECT_EQ(got.body.size(), plain.size());
        // The bodies are compared with == so that a failure does not print both multi-megabyte
        // strings; the size check above already shows how far apart they are.
        EXPECT_TRUE(got.body == plain);
        http.Close();
    }
}

TEST(CHttpEasyCoding, PaddingAfterTheStreamIsDropped)
{
    for (const Coding& coding : {kGzip, kZlib}) {
        SCOPED_TRACE(coding.name);
        // Seven zero bytes follow the end of the coded stream; the client must stop at the
        // stream's end and still report a clean 0 instead of a failure.
        std::string coded = coding.compress("padded body") + std::string(7, '\0');
        ScriptedServer server({CodedReply(coding.header, coded)});
        Fetched got = Fetch(server.url("/"), 3);
        EXPECT_EQ(got.body, "padded body");
        EXPECT_EQ(got.last_read, 0);
    }
}

TEST(CHttpEasyCoding, ChunkedGzipBody)
{
    std::string coded = Gzip("chunked and compressed");
    // Splitting at the middle puts a chunk boundary inside the compressed stream, so the decoder
    // has to carry its state across chunks.
    std::string half1 = coded.substr(0, coded.size() / 2), half2 = coded.substr(coded.size() / 2);
    char size1[16], size2[16];
    // Chunk sizes are written in hex, as chunked framing requires: a 26-byte half goes out as
    // "1a".
    snprintf(size1, sizeof size1, "%zx", half1.size());
    snprintf(size2, sizeof size2, "%zx", half2.size());
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                           + std::string(size1) + "\r\n" + half1 + "\r\n" + size2 + "\r\n" + half2 + "\r\n0\r\n\r\n"});
    Fetched got = Fetch(server.url("/"), 7);
    EXPECT_EQ(got.body, "chunked and compressed");
    EXPECT_EQ(got.last_read, 0);
}

}  // namespace
