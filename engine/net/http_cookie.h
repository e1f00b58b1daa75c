// The cookie jar of one Open and its redirects: complete Set-Cookie values in
// the order they arrived.
#pragma once

#include <string>
#include <vector>

class CookieJar {
public:
    // Most cookies one jar keeps; the oldest goes first, so a server cannot
    // make a request grow without bound.
    static constexpr size_t MAX_COOKIES = 64;

    // Stores a Set-Cookie value. One with a domain attribute replaces the first
    // stored cookie of the same name and domain; others accumulate.
    void Store(const std::string& set_cookie);

    // The "name=value" parts to send to `host`: those without a domain, and
    // those whose domain is the host or a parent domain of it.
    std::vector<std::string> CookiesFor(const std::string& host) const;

    size_t size() const { return _cookies.size(); }

private:
    std::vector<std::string> _cookies;
};

// The cookie's name (before the first "=" of its first ";"-part), its content
// (up to the first ";") and its domain attribute (empty when none).
std::string cookie_name(const std::string& set_cookie);
std::string cookie_content(const std::string& set_cookie);
std::string cookie_domain(const std::string& set_cookie);

// True when a cookie for `domain` may go to `host`: equal, or `host` ends
// with "." + domain. A leading "." of the domain is ignored; case does not count.
bool cookie_domain_matches(const std::string& domain, const std::string& host);
