// HTTPS against a local TLS server whose certificates are made per test run:
// verification of the chain and the name, SNI, redirects across schemes,
// cut streams, and Abort and stall limits inside the handshake and reads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "engine/net/CHttpEasy.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";

std::string RedirectTo(const std::string& location)
{
    return "HTTP/1.1 302 Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// One trusted CA with a certificate for 127.0.0.1 and localhost, written
// where the client can be told to trust it. Made once: key generation is the
// slow part.
class CHttpEasyTls : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        _dir = new TempDir;
        _ca = new TlsIdentity(MakeTestCa("Vexa Test CA"));
        _server = new TlsIdentity(MakeTestServerCertificate(*_ca, {"IP:127.0.0.1", "DNS:localhost"}));
        WriteFileBytes(_dir->file("ca.pem"), _ca->cert_pem);
    }
    static void TearDownTestSuite()
    {
        delete _server;
        delete _ca;
        delete _dir;
    }
    static std::string ca_file() { return _dir->file("ca.pem"); }

    static TempDir* _dir;
    static TlsIdentity* _ca;
    static TlsIdentity* _server;
};

TempDir* CHttpEasyTls::_dir = nullptr;
TlsIdentity* CHttpEasyTls::_ca = nullptr;
TlsIdentity* CHttpEasyTls::_server = nullptr;

TEST_F(CHttpEasyTls, LargeBodyArrivesWholeWithTheRightRequest)
{
    std::string body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; i++)
        body += std::to_string(static_cast<uint64_t>(i) * 7919) + ",";
    TlsScriptedServer server(*_server, {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
                                       + "\r\n\r\n" + body});
    CHttpEasy http(server.url("/media/file.ts?x=1").c_str());
    http.SetCaFile(ca_file().c_str());
    Fetched got = Fetch(http, 64 * 1024);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == body) << got.body.size();
    EXPECT_TRUE(got.complete);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RequestTarget(requests[0]), "/media/file.ts?x=1");
    // Not the scheme's default port: the Host line names it.
    EXPECT_EQ(RequestHeader(requests[0], "Host"), "127.0.0.1:" + std::to_string(server.port()));
    // An address is no name: SNI is left out for it.
    EXPECT_EQ(server.server_names(), std::vector<std::string>{""});
}

TEST_F(CHttpEasyTls, SeekOpensANewTlsConnection)
{
    const std::string body = "0123456789";
    TlsScriptedServer server(*_server, [&body](const std::string& request, int) -> ScriptedReply {
        std::string range = RequestHeader(request, "Range");
        size_t from = range.empty() ? 0 : std::stoul(range.substr(6));
        return "HTTP/1.1 206 Partial\r\nContent-Range: bytes " + std::to_string(from) + "-9/10\r\nContent-Length: "
            + std::to_string(10 - from) + "\r\n\r\n" + body.substr(from);
    });
    CHttpEasy http(server.url("/").c_str());
    http.SetCaFile(ca_file().c_str());
    http.SetAlwaysRange(true);
    ASSERT_TRUE(http.Open(nullptr));
    EXPECT_EQ(http.Seek(7), 1);
    Fetched rest;
    ReadToEnd(http, &rest);
    EXPECT_EQ(rest.body, "789");
    EXPECT_TRUE(rest.complete);
    uint64_t first = 0, last = 0, total = 0;
    EXPECT_TRUE(http.GetContentRange(&first, &last, &total));
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(total, 10u);
    http.Close();
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(CHttpEasyTls, HostNameGoesBySni)
{
    TlsScriptedServer server(*_server, {kOk});
    CHttpEasy http(("https://localhost:" + std::to_string(server.port()) + "/").c_str());
    http.SetCaFile(ca_file().c_str());
    Fetched got = Fetch(http);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.body, "done");
    EXPECT_EQ(server.server_names(), std::vector<std::string>{"localhost"});
}

TEST_F(CHttpEasyTls, CertificatesThatMustNotBeTrusted)
{
    TlsIdentity other_ca = MakeTestCa("Someone Else");
    struct Case {
        const char* name;
        TlsIdentity identity;
        bool trust_test_ca;
    };
    const Case cases[] = {
        {"certificate for another host", MakeTestServerCertificate(*_ca, {"DNS:other.example", "IP:10.9.8.7"}), true},
        {"certificate from an untrusted CA", MakeTestServerCertificate(other_ca, {"IP:127.0.0.1"}), true},
        {"expired certificate", MakeTestServerCertificate(*_ca, {"IP:127.0.0.1"}, true), true},
        {"the system store alone", *_server, false},
        {"the CA itself as the server", *_ca, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsScriptedServer server(c.identity, {kOk});
        CHttpEasy http(server.url("/").c_str());
        if (c.trust_test_ca)
            http.SetCaFile(ca_file().c_str());
        EXPECT_FALSE(http.Open(nullptr));
        EXPECT_EQ(http.GetStatusCode(), 0);
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(CHttpEasyTls, UnreadableCaFileTrustsNothingExtra)
{
    TlsScriptedServer server(*_server, {kOk, kOk});
    CHttpEasy http(server.url("/").c_str());
    http.SetCaFile(_dir->file("missing.pem").c_str());
    EXPECT_FALSE(http.Open(nullptr));
    // Trust can be given again on the same object.
    http.SetCaFile(ca_file().c_str());
    EXPECT_TRUE(Fetch(http).opened);
}

TEST_F(CHttpEasyTls, PlainServerAtAnHttpsAddressFails)
{
    // The plain server answers the hello with a plain reply and closes.
    ScriptedReply reply(kOk);
    reply.skip_request = true;
    ScriptedServer plain({reply});
    CHttpEasy http(("https://127.0.0.1:" + std::to_string(plain.port()) + "/").c_str());
    http.SetCaFile(ca_file().c_str());
    EXPECT_FALSE(http.Open(nullptr));
    EXPECT_EQ(http.GetStatusCode(), 0);
}

TEST_F(CHttpEasyTls, RedirectsCrossSchemesBothWays)
{
    ScriptedServer last({kOk});
    TlsScriptedServer secure(*_server, {RedirectTo(last.url("/end"))});
    ScriptedServer first({RedirectTo(secure.url("/secure"))});
    CHttpEasy http(first.url("/start").c_str());
    http.SetCaFile(ca_file().c_str());
    Fetched got = Fetch(http);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.body, "done");
    EXPECT_EQ(http.GetFinalUrl(), last.url("/end"));
    ASSERT_EQ(secure.requests().size(), 1u);
    EXPECT_EQ(RequestTarget(secure.requests()[0]), "/secure");

    // A path-only Location on the TLS server stays on TLS.
    TlsScriptedServer hop(*_server, {RedirectTo("next"), kOk});
    CHttpEasy again(hop.url("/dir/first").c_str());
    again.SetCaFile(ca_file().c_str());
    EXPECT_EQ(Fetch(again).body, "done");
    EXPECT_EQ(again.GetFinalUrl(), hop.url("/dir/next"));
}

TEST_F(CHttpEasyTls, StreamEndsAndCompleteness)
{
    struct Case {
        const char* name;
        std::string reply;
        bool close_notify;
        const char* body;
        bool complete;
    };
    const Case cases[] = {
        {"close-delimited with close_notify", "HTTP/1.1 200 OK\r\n\r\nto the end", true, "to the end", true},
        // Without the alert anyone on the path could have cut the stream.
        {"close-delimited, bare close", "HTTP/1.1 200 OK\r\n\r\nto the end", false, "to the end", false},
        {"length reached, bare close", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, "abc", true},
        {"length lie", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nabc", true, "abc", false},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, "abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsScriptedServer server(*_server, {c.reply});
        server.set_close_notify(c.close_notify);
        CHttpEasy http(server.url("/").c_str());
        http.SetCaFile(ca_file().c_str());
        Fetched got = Fetch(http);
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.complete, c.complete);
    }
}

TEST_F(CHttpEasyTls, AbortEndsAHandshakeAndARead)
{
    // A plain server that waits for a request head never answers the hello.
    ScriptedServer deaf({kOk});
    CHttpEasy handshake(("https://127.0.0.1:" + std::to_string(deaf.port()) + "/").c_str());
    handshake.SetConnectTimeout(-1);
    handshake.SetStallTimeout(-1);
    auto started = Clock::now();
    {
        DelayedAbort abort(handshake, 200);
        EXPECT_FALSE(handshake.Open(nullptr));
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));

    ScriptedReply stalled("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    stalled.stall = true;
    TlsScriptedServer server(*_server, {stalled});
    CHttpEasy http(server.url("/").c_str());
    http.SetCaFile(ca_file().c_str());
    http.SetStallTimeout(-1);
    ASSERT_TRUE(http.Open(nullptr));
    char buffer[100];
    ASSERT_EQ(http.Read(buffer, sizeof buffer), 3);
    started = Clock::now();
    {
        DelayedAbort abort(http, 200);
        EXPECT_EQ(http.Read(buffer, sizeof buffer), -1);
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(http.HasFailed());
    http.Close();
}

TEST_F(CHttpEasyTls, StallLimitsBoundTheHandshakeAndTheBody)
{
    ScriptedServer deaf({kOk});
    CHttpEasy handshake(("https://127.0.0.1:" + std::to_string(deaf.port()) + "/").c_str());
    handshake.SetConnectTimeout(-1);
    handshake.SetStallTimeout(300);
    DelayedAbort safety(handshake, 30000);
    EXPECT_FALSE(handshake.Open(nullptr));

    ScriptedReply stalled("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    stalled.stall = true;
    TlsScriptedServer server(*_server, {stalled});
    CHttpEasy http(server.url("/").c_str());
    http.SetCaFile(ca_file().c_str());
    http.SetStallTimeout(300);
    DelayedAbort body_safety(http, 30000);
    Fetched got = Fetch(http);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.body, "abc");
    EXPECT_EQ(got.last_read, -1);
    EXPECT_TRUE(got.failed);
}

}  // namespace
