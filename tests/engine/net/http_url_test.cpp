/*
 * Checks the URL helpers against fixed tables. It covers http_url_parse splitting a URL into
 * scheme, optional user and password, host, port and optional path, then percent-decoding of
 * userinfo and the stripping of brackets before a host lookup. Last comes building an absolute URL
 * from a Location value plus the request's scheme, host, port and target. Each row runs under
 * SCOPED_TRACE, so a failing expectation names its input.
 */
#include <gtest/gtest.h>

#include "engine/net/http_url.h"

namespace {

// One expected split of a URL; port 0 stands for a URL with no explicit port, as the first rows
// show.
struct UrlCase {
    const char* url;
    const char* scheme;
    const char* user;      // nullptr: absent
    const char* password;  // nullptr: absent
    const char* host;
    int port;
    const char* path;      // nullptr: absent
};

// The userinfo row shows user and password are percent-decoded, the bracketed IPv6 rows keep their
// brackets in host, and the row without a scheme gets an empty scheme and its space turned into
// '+'. "/p@q" shows an '@' after the path starts stays in the path, and "x:/h/p" has no "//", so
// it has no host.
const UrlCase kCases[] = {
    {"http://example.com/a/b?x=1", "http", nullptr, nullptr, "example.com", 0, "/a/b?x=1"},
    {"http://example.com", "http", nullptr, nullptr, "example.com", 0, nullptr},
    {"https://example.com:8443/p", "https", nullptr, nullptr, "example.com", 8443, "/p"},
    {"http://u%40x:p%3Ass@h:81/", "http", "u@x", "p:ss", "h", 81, "/"},
    {"http://user@h/", "http", "user", nullptr, "h", 0, "/"},
    {"http://[::1]:8080/v", "http", nullptr, nullptr, "[::1]", 8080, "/v"},
    {"http://[fe80::1]/v", "http", nullptr, nullptr, "[fe80::1]", 0, "/v"},
    {"example.com/x y", "", nullptr, nullptr, "example.com", 0, "/x+y"},
    {"http://h/p@q", "http", nullptr, nullptr, "h", 0, "/p@q"},
    {"x:/h/p", "x", nullptr, nullptr, "", 0, "/h/p"},
};

TEST(HttpUrl, Parse)
{
    for (const UrlCase& c : kCases) {
        SCOPED_TRACE(c.url);
        ParsedUrl url = http_url_parse(c.url);
        EXPECT_EQ(url.scheme, c.scheme);
        // Presence is compared first, so a field that came back present when absent (or the
        // reverse) fails; the value is only read when both sides have one, which keeps an empty
        // optional from being dereferenced.
        EXPECT_EQ(url.user.has_value(), c.user != nullptr);
        if (c.user && url.user) {
            EXPECT_EQ(*url.user, c.user);
        }
        EXPECT_EQ(url.password.has_value(), c.password != nullptr);
        if (c.password && url.password) {
            EXPECT_EQ(*url.password, c.password);
        }
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path.has_value(), c.path != nullptr);
        if (c.path && url.path) {
            EXPECT_EQ(*url.path, c.path);
        }
    }
}

TEST(HttpUrl, UserinfoDecoding)
{
    EXPECT_EQ(http_url_decode_userinfo("a%20b"), "a b");
    EXPECT_EQ(http_url_decode_userinfo("caf\xc3\xa9"), "caf??");
    EXPECT_EQ(http_url_decode_userinfo("tab\there"), "tab?here");
    // An escape with non-hex digits is kept as text, but a '%' with fewer than two characters
    // after it makes the whole result empty.
    EXPECT_EQ(http_url_decode_userinfo("%zzok"), "%zzok");
    EXPECT_FALSE(http_url_decode_userinfo("cut%4").has_value());
    EXPECT_FALSE(http_url_decode_userinfo("cut%").has_value());
}

TEST(HttpUrl, LookupHostDropsBrackets)
{
    std::string host;
    // Lookup strips the brackets of an IPv6 literal; an unclosed bracket or an overlong bracketed
    // host is refused.
    EXPECT_TRUE(http_url_lookup_host("[::1]", &host));
    EXPECT_EQ(host, "::1");
    EXPECT_TRUE(http_url_lookup_host("example.com", &host));
    EXPECT_EQ(host, "example.com");
    EXPECT_FALSE(http_url_lookup_host("[::1", &host));
    EXPECT_FALSE(http_url_lookup_host("[" + std::string(2000, 'a') + "]", &host));
    // A port above 65535 still parses but is flagged through port_valid.
    EXPECT_FALSE(http_url_parse("http://h:70000/").port_valid);
}

TEST(HttpUrl, AbsoluteLocation)
{
    struct Case {
        const char* value;
        bool https;
        int port;
        const char* base;  // the request target the Location answered
        const char* expected;
    };
    // The default port (80 for http, 443 for https) is left out and any other is written, so https
    // on 80 keeps ":80". "//other.host/p" takes the request's scheme but not its port. An absolute
    // value comes back as given, scheme case included. ".." steps stop at the root, a query-only
    // value replaces the base's query, a fragment is dropped and an empty value gives an empty
    // result.
    const Case cases[] = {
        {"/next?x=1", false, 80, "/", "http://h/next?x=1"},
        {"/next", false, 8000, "/", "http://h:8000/next"},
        {"/next", true, 443, "/", "https://h/next"},
        {"/next", true, 80, "/", "https://h:80/next"},
        {"//other.host/p", false, 8000, "/", "http://other.host/p"},
        {"http://x/y", true, 8000, "/", "http://x/y"},
        {"HTTPS://x/y", false, 80, "/", "HTTPS://x/y"},
        // Relative references resolve against the directory of the request.
        {"moo.html", false, 80, "/dir/page.m3u8?k=v", "http://h/dir/moo.html"},
        {"moo.html", false, 80, "/", "http://h/moo.html"},
        {"sub/moo.html", true, 8443, "/a/b", "https://h:8443/a/sub/moo.html"},
        {"../up.ts", false, 80, "/a/b/c.m3u8", "http://h/a/up.ts"},
        {"../../../../top", false, 80, "/a/b", "http://h/top"},
        {"./same/./x?q=1", false, 80, "/a/", "http://h/a/same/x?q=1"},
        {"/a/../b", false, 80, "/z", "http://h/b"},
        {"?page=2", false, 80, "/list?page=1", "http://h/list?page=2"},
        {"..", false, 80, "/a/b/c", "http://h/a/"},
        {"next#frag", false, 80, "/a/b", "http://h/a/next"},
        {"", false, 80, "/a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(http_url_absolute_location(c.value, c.https, "h", c.port, c.base), c.expected);
    }
}

}  // namespace
