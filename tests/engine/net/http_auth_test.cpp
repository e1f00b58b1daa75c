// Basic and Digest authentication: the computation against published
// vectors, and the challenge round trip against a scripted server.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/net/CHttpEasy.h"
#include "engine/net/http_auth.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/scripted_server.h"

namespace {

struct DigestVector {
    const char* name;
    const char* user;
    const char* password;
    const char* realm;
    const char* nonce;
    const char* cnonce;
    const char* qop;
    const char* algorithm;
    const char* uri;
    const char* response;
};

const DigestVector kVectors[] = {
    {"RFC 2617 worked example", "Mufasa", "Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
     "0a4f113b", "auth", "MD5", "/dir/index.html", "6629fae49393a05397450978507c4ef1"},
    {"RFC 2617 parameters with MD5-sess", "Mufasa", "Circle Of Life", "testrealm@host.com",
     "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b", "auth", "MD5-sess", "/dir/index.html",
     "8e3825c57e897f5a0dec6c2d4e5059d0"},
    {"RFC 7616 MD5 example", "Mufasa", "Circle of Life", "http-auth@example.org",
     "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "auth", "MD5",
     "/dir/index.html", "8ca523f5e9506fed4657c9700eebdbec"},
    {"no qop (curl test 72)", "testuser", "testpass", "testrealm", "1053604199", "", "", "", "/72",
     "9fcd1330377365a09bbcb33b2cbb25bd"},
};

TEST(HttpAuth, DigestResponseMatchesPublishedVectors)
{
    for (const DigestVector& v : kVectors) {
        SCOPED_TRACE(v.name);
        DigestState state;
        state.realm = v.realm;
        state.nonce = v.nonce;
        state.cnonce = v.cnonce;
        state.qop = v.qop;
        state.algorithm = v.algorithm;
        state.nc = 1;
        EXPECT_EQ(http_auth_digest_response(&state, "GET", v.uri, v.user, v.password), v.response);
    }
}

TEST(HttpAuth, ChallengeParsing)
{
    DigestState state;
    http_auth_parse_challenge(&state, "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", algorithm=MD5-sess, stale=false");
    EXPECT_EQ(state.realm, "testrealm@host.com");
    EXPECT_EQ(state.qop, "auth");
    EXPECT_EQ(state.nonce, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
    EXPECT_EQ(state.opaque, "5ccc069c403ebaf9f0171e9517f40e41");
    EXPECT_EQ(state.algorithm, "MD5-sess");
    EXPECT_EQ(state.stale, "false");
    // A second challenge does not replace a known nonce.
    http_auth_parse_challenge(&state, "Digest realm=\"other\", nonce=\"new\"");
    EXPECT_EQ(state.nonce, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
    // Unterminated quotes run to the end instead of past it.
    DigestState cut;
    http_auth_parse_challenge(&cut, "Digest nonce=\"abc");
    EXPECT_EQ(cut.nonce, "abc");
}

TEST(HttpAuth, AnswerFormats)
{
    DigestState basic;
    std::string answer;
    ASSERT_TRUE(http_auth_build_answer(&basic, "GET", "/", "testuser", "testpass", &answer));
    EXPECT_EQ(answer, "Basic dGVzdHVzZXI6dGVzdHBhc3M=");
    EXPECT_EQ(http_base64("a"), "YQ==");
    EXPECT_EQ(http_base64("ab"), "YWI=");

    DigestState digest;
    digest.realm = "r";
    digest.nonce = "n";
    digest.opaque = "o";
    digest.qop = "auth";
    ASSERT_TRUE(http_auth_build_answer(&digest, "GET", "/p", "u", "w", &answer));
    EXPECT_EQ(digest.nc, 1);
    EXPECT_EQ(digest.cnonce.size(), 32u);
    std::string expected = "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/p\", response=\""
        + http_auth_digest_response(&digest, "GET", "/p", "u", "w") + "\", cnonce=\"" + digest.cnonce
        + "\", opaque=\"o\", qop=\"auth\", nc=\"00000001\"";
    EXPECT_EQ(answer, expected);

    DigestState unknown;
    unknown.nonce = "n";
    unknown.algorithm = "SHA-256";
    EXPECT_FALSE(http_auth_build_answer(&unknown, "GET", "/", "u", "w", &answer));
}

TEST(HttpAuth, RandomBytesDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; i++) {
        uint8_t bytes[32];
        http_auth_random_bytes(bytes);
        seen.insert(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
    }
    EXPECT_EQ(seen.size(), 50u);
}

std::string AuthorizationOf(const std::string& request)
{
    return RequestHeader(request, "Authorization");
}

TEST(CHttpEasyAuth, DigestChallengeIsAnsweredOnce)
{
    ScriptedServer server({HttpFixture("curl0072_auth_basic_and_digest_offered.1.http"),
                           HttpFixture("curl0072_auth_basic_and_digest_offered.2.http")});
    std::string url = "http://testuser:testpass@127.0.0.1:" + std::to_string(server.port()) + "/72";
    Fetched got = Fetch(url);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "This IS the real page!\n");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(AuthorizationOf(requests[0]), "Basic dGVzdHVzZXI6dGVzdHBhc3M=");
    std::string digest = AuthorizationOf(requests[1]);
    EXPECT_EQ(digest.compare(0, 7, "Digest "), 0);
    EXPECT_NE(digest.find("response=\"9fcd1330377365a09bbcb33b2cbb25bd\""), std::string::npos) << digest;
    EXPECT_NE(digest.find("uri=\"/72\""), std::string::npos);
    EXPECT_NE(digest.find("nc=\"00000001\""), std::string::npos);
}

TEST(CHttpEasyAuth, ChallengesThatEndTheOpen)
{
    const char* challenge = "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"1\"\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        const char* name;
        const char* userinfo;
        std::vector<ScriptedReply> replies;
        size_t requests;
    };
    const Case cases[] = {
        {"no credentials", "", {challenge}, 1},
        {"only a user", "u@", {challenge}, 1},
        {"basic only", "u:p@", {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n"}, 1},
        {"refused twice", "u:p@", {challenge, challenge}, 2},
        {"unknown algorithm",
         "u:p@",
         {"HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"1\", algorithm=SHA-256\r\n\r\n",
          "HTTP/1.1 401 No\r\n\r\n"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.replies);
        std::string url = "http://" + std::string(c.userinfo) + "127.0.0.1:" + std::to_string(server.port()) + "/";
        CHttpEasy http(url.c_str());
        EXPECT_FALSE(http.Open(nullptr));
        EXPECT_EQ(http.GetStatusCode(), 401);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

// The server's proof in Authentication-Info, computed here independently.
std::string Rspauth(const std::string& request, const char* password)
{
    std::string auth = AuthorizationOf(request);
    std::string cnonce = http_auth_quoted_value(auth, "cnonce");
    std::string nc = http_auth_quoted_value(auth, "nc");
    std::string ha1 = http_md5_hex(std::string("u:r:") + password);
    std::string ha2 = http_md5_hex(":/secret");
    return http_md5_hex(ha1 + ":n1:" + nc + ":" + cnonce + ":auth:" + ha2);
}

TEST(CHttpEasyAuth, AuthenticationInfoIsChecked)
{
    struct Case {
        const char* name;
        const char* proof_password;  // nullptr: send a wrong cnonce
        bool opened;
    };
    const Case cases[] = {
        {"matching proof", "p", true},
        {"proof for another password", "other", false},
        {"another cnonce", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&c](const std::string& request, int index) -> ScriptedReply {
            if (index == 0)
                return "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"\r\n"
                       "Content-Length: 0\r\n\r\n";
            std::string info = c.proof_password
                ? "rspauth=\"" + Rspauth(request, c.proof_password) + "\", qop=auth, nextnonce=\"n2\""
                : "rspauth=\"x\", cnonce=\"not-ours\"";
            return "HTTP/1.1 200 OK\r\nAuthentication-Info: " + info + "\r\nContent-Length: 2\r\n\r\nok";
        });
        std::string url = "http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/secret";
        Fetched got = Fetch(url);
        EXPECT_EQ(got.opened, c.opened);
        if (c.opened) {
            EXPECT_EQ(got.body, "ok");
        }
    }
}

}  // namespace
