// Replies whose shape decides what the body is: interim heads, transfer
// codings, cut bodies, Content-Range values and silent servers. Each case
// checks that the client neither takes wrong bytes for the body nor calls a
// cut body whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/net/CHttpEasy.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/compression.h"
#include "tests/support/scripted_server.h"

namespace {

// `bytes` split into chunks of `size`, with the last chunk when `terminated`.
std::string Chunked(const std::string& bytes, size_t size, bool terminated = true)
{
    // Chunked("hello", 2) gives "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n0\r\n\r\n"; with terminated
    // false, the final "0\r\n\r\n" is left off, so the body lacks its last chunk.
    std::string out;
    char line[32];
    for (size_t at = 0; at < bytes.size(); at += size) {
        std::string piece = bytes.substr(at, size);
        snprintf(line, sizeof line, "%zx\r\n", piece.size());
        out += line + piece + "\r\n";
    }
    return terminated ? out + "0\r\n\r\n" : out;
}

// About 4000 numbered lines, large enough that the gzip form spans many chunks and many reads, and
// compressible enough that decoding differs visibly from copying.
const std::string kText = [] {
    std::string text;
    for (int i = 0; i < 4000; i++)
        text += "segment line " + std::to_string(i) + "\n";
    return text;
}();
// The gzip form is built once and reused, whole or cut, by the chunked and content-coded cases.
const std::string kGzipText = Gzip(kText);

struct BodyCase {
    const char* name;
    std::string reply;
    bool opened;
    std::string body;  // compared when opened
    int last_read;
    bool complete;     // IsBodyComplete after the end
    bool encoded;      // IsContentEncoded
};

// Each reply is opened directly rather than through Fetch, so IsContentEncoded can be checked
// after Open and before the first Read.
void CheckBodies(const BodyCase* cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const BodyCase& c = cases[i];
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.reply});
        CHttpEasy http(server.url("/").c_str());
        Fetched got;
        got.opened = http.Open(nullptr);
        EXPECT_EQ(got.opened, c.opened);
        if (!got.opened)
            continue;
        EXPECT_EQ(http.IsContentEncoded(), c.encoded);
        ReadToEnd(http, &got, 700);
        // The == comparison avoids printing a full kText-sized body on failure; the size streamed
        // after it shows how far the result is off.
        EXPECT_TRUE(got.body == c.body) << got.body.size() << " bytes";
        EXPECT_EQ(got.last_read, c.last_read);
        EXPECT_EQ(got.complete, c.complete);
        http.Close();
    }
}

TEST(CHttpEasyIntegrity, InterimHeadsAreSkipped)
{
    // Interim 1xx heads are skipped before the real head, but a 101 nobody asked for is refused,
    // and a run of 100 interim heads makes Open fail, so how many get skipped is bounded.
    const BodyCase cases[] = {
        {"103 Early Hints", "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", true, "body", 0, true, false},
        {"100 Continue without headers", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         true, "ok", 0, true, false},
        {"several interim heads", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Hints\r\nLink: <a>\r\n\r\n"
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 206 Partial\r\nContent-Range: bytes 0-1/2\r\nContent-Length: 2\r\n\r\nok",
         true, "ok", 0, true, false},
        // An interim head's headers describe no body: its Content-Length must not frame the real one.
        {"interim head with framing headers", "HTTP/1.1 103 Hints\r\nContent-Length: 1\r\nContent-Encoding: gzip\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole", true, "whole", 0, true, false},
        {"interim head then an error", "HTTP/1.1 103 Hints\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         false, "", 0, false, false},
        {"switching protocols never asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nraw bytes",
         false, "", 0, false, false},
        {"interim heads without end", [] {
             std::string many;
             for (int i = 0; i < 100; i++)
                 many += "HTTP/1.1 103 Hints\r\n\r\n";
             return many + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
         }(), false, "", 0, false, false},
        {"interim head cut off", "HTTP/1.1 103 Hints\r\nLink: <a>\r\n", false, "", 0, false, false},
    };
    CheckBodies(cases, std::size(cases));
}

TEST(CHttpEasyIntegrity, TransferCodings)
{
    const std::string head = "HTTP/1.1 200 OK\r\n";
    // A Content-Length next to Transfer-Encoding frames nothing, so "gzip alone" reads to the
    // close. br cannot be decoded, chunked placed anywhere but last is refused, gzip as both
    // transfer and content coding is refused, and identity counts as no coding.
    const BodyCase cases[] = {
        {"gzip then chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + Chunked(kGzipText, 1000), true, kText, 0,
         true, true},
        {"the list over two headers", head + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
         + Chunked(kGzipText, 333), true, kText, 0, true, true},
        {"x-gzip with a Content-Length that frames nothing", head + "Transfer-Encoding: x-gzip,chunked\r\nContent-Length: 3\r\n\r\n"
         + Chunked(kGzipText, 4096), true, kText, 0, true, true},
        {"gzip alone runs to the close", head + "Transfer-Encoding: gzip\r\nContent-Length: 10\r\n\r\n" + kGzipText, true,
         kText, 0, true, true},
        {"gzip and chunked, the last chunk missing", head + "Transfer-Encoding: gzip, chunked\r\n\r\n"
         + Chunked(kGzipText.substr(0, kGzipText.size() / 2), 1000, false), true, "", -1, false, true},
        {"gzip stream cut inside whole chunks", head + "Transfer-Encoding: gzip, chunked\r\n\r\n"
         + Chunked(kGzipText.substr(0, kGzipText.size() - 20), 1000), true, "", 0, false, true},
        {"a coding we cannot undo", head + "Transfer-Encoding: br, chunked\r\n\r\n" + Chunked("xx", 2), false, "", 0,
         false, false},
        {"chunked not last", head + "Transfer-Encoding: chunked, gzip\r\n\r\n" + kGzipText, false, "", 0, false, false},
        {"two layers of gzip", head + "Transfer-Encoding: gzip, chunked\r\nContent-Encoding: gzip\r\n\r\n"
         + Chunked(Gzip(kGzipText), 1000), false, "", 0, false, false},
        {"identity is no coding", head + "Transfer-Encoding: identity, chunked\r\n\r\n" + Chunked("plain", 2), true,
         "plain", 0, true, false},
        {"gzip content coding", head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(kGzipText.size())
         + "\r\n\r\n" + kGzipText, true, kText, 0, true, true},
    };
    // The body is compared only where it arrives whole.
    for (const BodyCase& c : cases) {
        // The copy gives CheckBodies a pointer to a single case.
        BodyCase check = c;
        // For cut bodies that still open, how much decodes depends on where the cut falls inside
        // the gzip stream, so the body is only checked to be a prefix of kText.
        if (!c.complete && c.opened) {
            SCOPED_TRACE(c.name);
            ScriptedServer server({c.reply});
            CHttpEasy http(server.url("/").c_str());
            ASSERT_TRUE(http.Open(nullptr));
            Fetched got;
            ReadToEnd(http, &got, 700);
            EXPECT_EQ(got.last_read, c.last_read);
            EXPECT_FALSE(got.complete);
            // compare(0, n, body) == 0 holds when body equals the first n bytes of kText; an empty
            // body passes.
            EXPECT_TRUE(kText.compare(0, got.body.size(), got.body) == 0) << "decoded bytes must be a prefix";
            continue;
        }
        CheckBodies(&check, 1);
    }
}

TEST(CHttpEasyIntegrity, BodiesCutShortAreNotComplete)
{
    // A Content-Length or Content-Range lie ends in a clean 0 but leaves the body incomplete, so
    // callers must check completeness, not just the last Read. A 204 ignores its Content-Length of
    // 99. The 8 bytes cut from the gzip stream are its trailer (CRC-32 and length), so all of the
    // text decodes but the stream never ends.
    const BodyCase cases[] = {
        {"Content-Length reached", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello", 0, true, false},
        {"Content-Length lie", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nhello", true, "hello", 0, false, false},
        {"Content-Range lie", "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-99/100\r\n\r\nhello", true, "hello", 0,
         false, false},
        {"chunked with its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked("hello", 2),
         true, "hello", 0, true, false},
        {"chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         + Chunked("hello", 2, false), true, "hello", -1, false, false},
        {"no framing, clean close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", true, "until the end", 0, true, false},
        {"empty body by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, "", 0, true, false},
        {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 99\r\n\r\n", true, "", 0, true, false},
        {"gzip body cut before its end", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n"
         + kGzipText.substr(0, kGzipText.size() - 8), true, kText, 0, false, true},
    };
    CheckBodies(cases, std::size(cases));
}

TEST(CHttpEasyIntegrity, ContentRangeValues)
{
    struct Case {
        const char* value;
        bool valid;
        uint64_t first, last, total;
    };
    // A valid range needs the "bytes " unit, first <= last < total, a nonzero total no larger than
    // 2^63 - 1, no "*" and nothing after it: "0-100/100" fails because last equals total.
    const Case cases[] = {
        {"bytes 0-99/100", true, 0, 99, 100},
        {"bytes 100-199/1000", true, 100, 199, 1000},
        {"bytes 5-5/6", true, 5, 5, 6},
        {"bytes 0-0/9223372036854775807", true, 0, 0, 9223372036854775807ull},
        {"bytes 0-99/*", false, 0, 0, 0},
        {"bytes */100", false, 0, 0, 0},
        {"bytes 0-939/18446744073709551615", false, 0, 0, 0},
        {"bytes 0-939/18446744073709551616", false, 0, 0, 0},
        {"bytes 0-939/99999999999999999999999", false, 0, 0, 0},
        {"bytes 0-99999999999999999999999/5", false, 0, 0, 0},
        {"bytes 200-100/1000", false, 0, 0, 0},
        {"bytes 0-100/100", false, 0, 0, 0},
        {"bytes 0-99/0", false, 0, 0, 0},
        {"bytes -5-99/100", false, 0, 0, 0},
        {"bytes 0-99/100 junk", false, 0, 0, 0},
        {"items 0-99/100", false, 0, 0, 0},
        {"bytes 0-99", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ScriptedServer server({std::string("HTTP/1.1 206 Partial\r\nContent-Range: ") + c.value
                               + "\r\nContent-Length: 1\r\n\r\nx"});
        CHttpEasy http(server.url("/").c_str());
        // Open's result is ignored, because a bad range may make Open fail; GetContentRange must
        // still answer false then.
        http.Open(nullptr);
        // The outputs start at 1, so a valid row whose expected value is 0 proves that
        // GetContentRange wrote it.
        uint64_t first = 1, last = 1, total = 1;
        EXPECT_EQ(http.GetContentRange(&first, &last, &total), c.valid);
        if (c.valid) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(total, c.total);
        }
        http.Close();
    }
    // A later response without the header forgets the earlier range.
    ScriptedServer server({"HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-0/10\r\nContent-Length: 1\r\n\r\nx",
                           "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"});
    CHttpEasy http(server.url("/").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    EXPECT_TRUE(http.GetContentRange(nullptr, nullptr, nullptr));
    // Seek(0) makes the second request, and the server answers it with a 200 that has no
    // Content-Range; the range from the first response must then be gone.
    http.Seek(0);
    EXPECT_FALSE(http.GetContentRange(nullptr, nullptr, nullptr));
    http.Close();
}

TEST(CHttpEasyIntegrity, AcceptEncodingAsAsked)
{
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    CHttpEasy http(server.url("/").c_str());
    ASSERT_TRUE(http.Open(nullptr));
    http.Close();
    http.SetAcceptEncoding(false);
    ASSERT_TRUE(http.Open(nullptr));
    http.Close();
    // The server records every request in order: the default Open asks for "gzip, deflate", and
    // after SetAcceptEncoding(false) the next Open asks for "identity".
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RequestHeader(requests[0], "Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(RequestHeader(requests[1], "Accept-Encoding"), "identity");
}

TEST(CHttpEasyIntegrity, SilentServersFailAfterTheStallLimit)
{
    using Clock = std::chrono::steady_clock;
    ScriptedReply silent_head("HTTP/1.1 200 OK\r\n");
    silent_head.stall = true;
    ScriptedReply silent_body("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    silent_body.stall = true;
    ScriptedReply silent_chunk("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
    silent_chunk.stall = true;
    // The replies are served in order: a head that never ends, a body that stops after 3 of its
    // 100 bytes, and a chunked body that stops after its first chunk.
    ScriptedServer server({silent_head, silent_body, silent_chunk});

    // A bound far below the test's patience, so the end proves the limit acted.
    constexpr int STALL_MS = 300;
    auto start = Clock::now();
    CHttpEasy head(server.url("/").c_str());
    head.SetStallTimeout(STALL_MS);
    EXPECT_FALSE(head.Open(nullptr));

    // These two cover silent_body and silent_chunk. Both open and deliver "abc", and then the
    // stall must end them in -1 with failure set and the body incomplete, unlike a clean close
    // after a Content-Length body cut short.
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        CHttpEasy http(server.url("/").c_str());
        http.SetStallTimeout(STALL_MS);
        ASSERT_TRUE(http.Open(nullptr));
        Fetched got;
        ReadToEnd(http, &got);
        EXPECT_EQ(got.body, "abc");
        EXPECT_EQ(got.last_read, -1);
        EXPECT_TRUE(got.failed);
        EXPECT_FALSE(got.complete);
        http.Close();
    }
    // Three stalls of 300 ms stay far under 25 s, so passing shows that the limit set by
    // SetStallTimeout ended each wait.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(25));
}

}  // namespace
