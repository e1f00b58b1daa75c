// Redirects and the cookie jar that lives for one Open and its redirects.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/net/CHttpEasy.h"
#include "engine/net/http_cookie.h"
#include "tests/engine/net/http_test_util.h"
#include "tests/support/scripted_server.h"

namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";

std::string RedirectTo(const std::string& location, int status = 302)
{
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// Answers `hops` redirects (to /hop1, /hop2, ...) and then 200.
ScriptedServer::Handler Chain(int hops)
{
    return [hops](const std::string&, int index) -> ScriptedReply {
        if (index < hops)
            return RedirectTo("/hop" + std::to_string(index + 1));
        return kOk;
    };
}

TEST(CHttpEasyRedirect, FollowsUpToTheLimit)
{
    struct Case {
        int hops;
        int max_redirects;
        bool opened;
    };
    const Case cases[] = {
        {5, 5, true},
        {6, 5, false},
        {1, 0, false},
        {2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hops << " hops, limit " << c.max_redirects);
        ScriptedServer server(Chain(c.hops));
        CHttpEasy http(server.url("/start").c_str());
        http.SetMaxRedirects(c.max_redirects);
        Fetched got = Fetch(http);
        EXPECT_EQ(got.opened, c.opened);
        if (c.opened) {
            EXPECT_EQ(got.body, "done");
            EXPECT_EQ(http.GetFinalUrl(), server.url("/hop" + std::to_string(c.hops)));
        } else {
            EXPECT_EQ(got.status, 302);
        }
    }
}

TEST(CHttpEasyRedirect, EveryRedirectStatusAndTheRequestedPaths)
{
    for (int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        ScriptedServer server([status](const std::string&, int index) -> ScriptedReply {
            return index == 0 ? ScriptedReply(RedirectTo("/there?q=1", status)) : ScriptedReply(kOk);
        });
        Fetched got = Fetch(server.url("/here"));
        EXPECT_TRUE(got.opened);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].compare(0, 25, "GET /there?q=1 HTTP/1.1\r\n"), 0);
    }
}

TEST(CHttpEasyRedirect, RelativeLocationsResolveAgainstTheRequest)
{
    struct Case {
        const char* from;      // the first request target
        const char* location;  // what the server answers with
        const char* target;    // the second request target
    };
    const Case cases[] = {
        {"/dir/list.m3u8", "moo.html", "/dir/moo.html"},
        {"/a/b/c", "../d?x=1", "/a/d?x=1"},
        {"/a/b", "./", "/a/"},
        {"/list?page=1", "?page=2", "/list?page=2"},
        {"/x", "/abs/path", "/abs/path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        ScriptedServer server({RedirectTo(c.location), kOk});
        CHttpEasy http(server.url(c.from).c_str());
        Fetched got = Fetch(http);
        EXPECT_TRUE(got.opened);
        EXPECT_EQ(got.body, "done");
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(RequestTarget(requests[1]), c.target);
        EXPECT_EQ(http.GetFinalUrl(), server.url(c.target));
    }
    // A host-relative location keeps our scheme and moves to its host.
    ScriptedServer target({kOk});
    std::string authority = target.url("/t").substr(5);  // "//127.0.0.1:port/t"
    ScriptedServer first({RedirectTo(authority)});
    EXPECT_EQ(Fetch(first.url("/")).body, "done");
    EXPECT_EQ(target.requests().size(), 1u);
}

TEST(CHttpEasyRedirect, TargetsThatAreNotFollowed)
{
    struct Case {
        const char* name;
        std::string reply;
        bool opened;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"ftp target", RedirectTo("ftp://127.0.0.1/x"), false, 302, ""},
        {"upper-case scheme", RedirectTo("HTTP://127.0.0.1/x"), false, 302, ""},
        {"blank location", HttpFixture("curl0054_redirect_302_blank_location.http"), true, 302,
         "This server reply is for testing\n"},
        {"no location", "HTTP/1.1 301 Moved\r\nContent-Length: 5\r\n\r\nstays", true, 301, "stays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.reply, kOk});
        Fetched got = Fetch(server.url("/"));
        EXPECT_EQ(got.opened, c.opened);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(CHttpEasyRedirect, AbsoluteLocationToAnotherServer)
{
    ScriptedServer target({kOk});
    ScriptedServer first({RedirectTo(target.url("/t"))});
    Fetched got = Fetch(first.url("/"));
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.body, "done");
    EXPECT_EQ(target.requests().size(), 1u);
}

TEST(CookieDomain, MatchesTheHostOrItsParents)
{
    struct Case {
        const char* domain;
        const char* host;
        bool match;
    };
    const Case cases[] = {
        {"a.com", "a.com", true},
        {"a.com", "www.a.com", true},
        {".a.com", "www.a.com", true},
        {".a.com", "a.com", true},
        {"A.COM", "www.a.com", true},
        {"a.com", "a.com.evil.net", false},
        {"a.com", "evila.com", false},
        {"example.fake", "bexample.fake", false},
        {"www.a.com", "a.com", false},
        {".", "a.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.domain << " / " << c.host);
        EXPECT_EQ(cookie_domain_matches(c.domain, c.host), c.match);
    }
}

TEST(CookieJar, ReplacesByNameAndDomainAndKeepsTheRest)
{
    CookieJar jar;
    jar.Store("s=1; domain=a.com");
    jar.Store("n=1");
    jar.Store("n=2");
    jar.Store("s=2; Domain=a.com; path=/");
    jar.Store("s=3; domain=b.com");
    auto sent = jar.CookiesFor("www.a.com");
    EXPECT_EQ(sent, (std::vector<std::string>{"n=1", "n=2", "s=2"}));
    for (int i = 0; i < 1000; i++)
        jar.Store("flood=" + std::to_string(i));
    EXPECT_EQ(jar.size(), CookieJar::MAX_COOKIES);
}

TEST(CHttpEasyCookies, JarFollowsTheRedirectsOfOneOpen)
{
    // "localhost" and "127.0.0.1" name the same server; the cookie for
    // "ocalhost" only occurs inside the host name and must not be sent.
    std::atomic<int> port{0};
    ScriptedServer server([&port](const std::string&, int index) -> ScriptedReply {
        if (index > 0)
            return kOk;
        return "HTTP/1.1 302 Moved\r\n"
               "Set-Cookie: host=1; domain=localhost\r\n"
               "Set-Cookie: plain=2\r\n"
               "Set-Cookie: other=3; domain=127.0.0.1\r\n"
               "Set-Cookie: inner=4; domain=ocalhost\r\n"
               "Location: http://localhost:" + std::to_string(port.load()) + "/next\r\n"
               "Content-Length: 0\r\n\r\n";
    });
    port = server.port();
    CHttpEasy http(server.url("/").c_str());
    Fetched got = Fetch(http);
    ASSERT_TRUE(got.opened);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    const std::string& second = requests[1];
    EXPECT_NE(second.find("\r\nCookie: host=1\r\n"), std::string::npos) << second;
    EXPECT_NE(second.find("\r\nCookie: plain=2\r\n"), std::string::npos) << second;
    EXPECT_EQ(second.find("other=3"), std::string::npos) << second;
    EXPECT_EQ(second.find("inner=4"), std::string::npos) << second;

    // The jar does not outlive the Open.
    ASSERT_TRUE(Fetch(http).opened);
    EXPECT_EQ(server.last_request().find("Cookie:"), std::string::npos);
}

TEST(CHttpEasyCookies, DisabledJarSendsNothing)
{
    ScriptedServer server({"HTTP/1.1 302 Moved\r\nSet-Cookie: plain=2\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n", kOk});
    CHttpEasy http(server.url("/").c_str());
    http.SetCookiesEnabled(false);
    ASSERT_TRUE(Fetch(http).opened);
    EXPECT_EQ(server.last_request().find("Cookie:"), std::string::npos);
}

}  // namespace
