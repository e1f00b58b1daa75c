/*
 * Keeps complete Set-Cookie strings, oldest first, and picks the "name=value" parts to send to a
 * host. The jar stores only those strings: Store and CookiesFor re-parse each one on every call
 * through cookie_name, cookie_content and cookie_domain.
 */
#include "engine/net/http_cookie.h"

#include <strings.h>

std::string cookie_content(const std::string& set_cookie)
{
    return set_cookie.substr(0, set_cookie.find(';'));
}

std::string cookie_name(const std::string& set_cookie)
{
    std::string content = cookie_content(set_cookie);
    return content.substr(0, content.find('='));
}

std::string cookie_domain(const std::string& set_cookie)
{
    // Attributes are searched only after the first ';', so the cookie's own "name=value" part is
    // not taken as a domain. For "a=1; Path=/; Domain=.x.org" the result is ".x.org": the key
    // matches in any case and the value is returned as written.
    size_t at = set_cookie.find(';');
    while (at != std::string::npos) {
        size_t start = at + 1;
        while (start < set_cookie.size() && set_cookie[start] == ' ')
            start++;
        size_t end = set_cookie.find(';', start);
        if (strncasecmp(set_cookie.c_str() + start, "domain=", 7) == 0)
            return set_cookie.substr(start + 7, end == std::string::npos ? std::string::npos : end - start - 7);
        at = end;
    }
    return {};
}

bool cookie_domain_matches(const std::string& raw_domain, const std::string& host)
{
    std::string domain = !raw_domain.empty() && raw_domain[0] == '.' ? raw_domain.substr(1) : raw_domain;
    if (domain.empty() || host.size() < domain.size())
        return false;
    size_t offset = host.size() - domain.size();
    if (strcasecmp(host.c_str() + offset, domain.c_str()) != 0)
        return false;
    return offset == 0 || host[offset - 1] == '.';
}

void CookieJar::Store(const std::string& set_cookie)
{
    std::string domain = cookie_domain(set_cookie);
    // Only cookies with a domain replace another, matched by exact name and exact domain text. The
    // replacement happens before the limit check, so a replacing cookie evicts nothing.
    if (!domain.empty()) {
        std::string name = cookie_name(set_cookie);
        for (auto it = _cookies.begin(); it != _cookies.end(); ++it) {
            if (cookie_name(*it) == name && cookie_domain(*it) == domain) {
                _cookies.erase(it);
                break;
            }
        }
    }
    // When the jar is full, the oldest entry at the front goes. With 64 stored, a 65th drops entry
    // 0.
    if (_cookies.size() >= MAX_COOKIES)
        _cookies.erase(_cookies.begin());
    _cookies.push_back(set_cookie);
}

std::vector<std::string> CookieJar::CookiesFor(const std::string& host) const
{
    std::vector<std::string> out;
    for (const std::string& cookie : _cookies) {
        std::string domain = cookie_domain(cookie);
        if (domain.empty() || cookie_domain_matches(domain, host))
            out.push_back(cookie_content(cookie));
    }
    return out;
}
