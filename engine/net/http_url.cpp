/*
 * Splits request URLs into scheme, user information, host, port and path, and resolves Location
 * values into absolute URLs. http_url_parse cuts the URL in order: scheme at ":/", user
 * information up to an "@" before the first "/", then host and port up to the path. Its
 * percent-decoding of user information goes through http_url_decode_userinfo.
 * http_url_absolute_location picks a form by the value's start and rebuilds the URL with
 * AbsoluteLocation, which calls RemoveDotSegments for path forms.
 */
#include "engine/net/http_url.h"

#include <cctype>
#include <cstdlib>

namespace {

bool IsSchemeChar(unsigned char c)
{
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal port as written; out-of-range values become -1 so that the look-up
// refuses them instead of wrapping to some other port.
int ParsePort(const std::string& text)
{
    long value = 0;
    size_t i = 0;
    // Digits are read until the first non-digit, so "80a" gives 80. No digits at all gives 0, the
    // "not given" value. "99999" gives -1 as soon as the value passes 65535.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); i++) {
        value = value * 10 + (text[i] - '0');
        if (value > 65535)
            return -1;
    }
    return i == 0 ? 0 : static_cast<int>(value);
}

// "name:" before any "/", "?" or "#" makes a URL absolute.
bool HasScheme(const std::string& value)
{
    size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return false;
    // "mailto:x" has a scheme. "a/b:c" has none, because '/' is not a scheme character. "1x:y" has
    // none, because the first character must be a letter.
    for (size_t i = 0; i < colon; i++)
        if (!IsSchemeChar(static_cast<unsigned char>(value[i])))
            return false;
    return true;
}

// Removes "." and ".." segments of an absolute path (its query kept as it
// is); ".." never climbs above the root.
std::string RemoveDotSegments(const std::string& target)
{
    size_t query = target.find('?');
    std::string path = target.substr(0, query);
    std::string rest = query == std::string::npos ? "" : target.substr(query);
    std::string out;
    size_t at = 1;  // past the leading "/"
    bool directory = false;  // the result ends with a "/"
    // Trace of "/a/b/../c": segments a and b give "/a/b", ".." cuts back to "/a", and c gives
    // "/a/c". A trailing empty segment, as in "/a/", adds the final "/".
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string segment = path.substr(at, slash - at);
        bool last = slash == path.size();
        at = slash + 1;
        if (segment == ".") {
            directory = true;
            continue;
        }
        if (segment == "..") {
            size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
            directory = true;
            continue;
        }
        out += "/" + segment;
        directory = false;
        if (last)
            break;
    }
    // "/.." leaves out empty, giving "/"; "/a/." ends on a dot segment, giving "/a/".
    if (out.empty() || directory)
        out += "/";
    return out + rest;
}

std::string AbsoluteLocation(const std::string& path, bool https, const std::string& host, int port)
{
    std::string out = std::string("http") + (https ? "s" : "") + "://" + host;
    if (port != (https ? 443 : 80))
        out += ":" + std::to_string(port);
    return out + path;
}

}  // namespace

std::string http_url_plus_spaces(const std::string& url)
{
    std::string out = url;
    for (char& c : out)
        if (c == ' ')
            c = '+';
    return out;
}

std::optional<std::string> http_url_decode_userinfo(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // "ab%4" makes the whole result absent, while "%zz" keeps the '%' and then copies each
            // "z" as a plain byte. Decoded bytes skip the '?' replacement, so "%0A" yields a
            // newline.
            if (text.size() - i < 3)
                return std::nullopt;
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
            out.push_back('%');
            continue;
        }
        // Byte 127 is kept; only bytes below 32 or from 128 up become '?'.
        out.push_back(c < 32 || c > 127 ? '?' : static_cast<char>(c));
    }
    return out;
}

ParsedUrl http_url_parse(const std::string& raw)
{
    ParsedUrl parsed;
    std::string url = http_url_plus_spaces(raw);

    std::string rest = url;
    // A scheme is recognised only before ":/". Text without it is taken as host and path.
    // "file:/x" has one slash, so rest is "/x" and the host is empty.
    size_t marker = url.find(":/");
    if (marker != std::string::npos) {
        bool scheme_like = marker > 0;
        for (size_t i = 0; i < marker && scheme_like; i++)
            scheme_like = IsSchemeChar(static_cast<unsigned char>(url[i]));
        if (scheme_like) {
            parsed.scheme = url.substr(0, marker);
            bool two_slashes = marker + 2 < url.size() && url[marker + 2] == '/';
            rest = url.substr(two_slashes ? marker + 3 : marker + 1);
        }
    }

    size_t slash = rest.find('/');
    size_t at = rest.find('@');
    // An "@" counts as the end of user information only when it comes before the first "/".
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        std::string info = rest.substr(0, at);
        size_t colon = info.find(':');
        parsed.user = http_url_decode_userinfo(info.substr(0, colon));
        if (colon != std::string::npos)
            parsed.password = http_url_decode_userinfo(info.substr(colon + 1));
        rest = rest.substr(at + 1);
        slash = rest.find('/');
    }

    std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
    if (slash != std::string::npos)
        parsed.path = rest.substr(slash);

    size_t port_colon = std::string::npos;
    // For a bracketed IPv6 host the port colon is searched after the ']'; with no ']' no port is
    // taken.
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close != std::string::npos)
            port_colon = host.find(':', close);
    } else {
        port_colon = host.find(':');
    }
    if (port_colon != std::string::npos) {
        parsed.port = ParsePort(host.substr(port_colon + 1));
        parsed.port_valid = parsed.port >= 0;
        host.resize(port_colon);
    }
    parsed.host = host;
    return parsed;
}

bool http_url_lookup_host(const std::string& host, std::string* out)
{
    if (host.empty() || host[0] != '[') {
        *out = host;
        return !host.empty();
    }
    size_t close = host.find(']');
    // The length limit applies to the whole bracketed text, brackets included; "[]" passes this
    // check but gives an empty name and false.
    if (close == std::string::npos || host.size() > HTTP_MAX_BRACKETED_HOST)
        return false;
    *out = host.substr(1, close - 1);
    return !out->empty();
}

std::string http_url_absolute_location(const std::string& raw, bool https, const std::string& host, int port,
                                       const std::string& base_path)
{
    // The fragment is cut first. So "#top" alone resolves to the base path on our host, while an
    // empty value returns empty.
    std::string value = raw.substr(0, raw.find('#'));
    if (value.empty())
        return raw.empty() ? raw : AbsoluteLocation(base_path, https, host, port);
    if (HasScheme(value))
        return value;
    if (value.compare(0, 2, "//") == 0)
        return (https ? "https:" : "http:") + value;
    if (value[0] == '/')
        return AbsoluteLocation(RemoveDotSegments(value), https, host, port);
    // A base path that is empty or does not start with '/' becomes "/". Its query is dropped, so
    // with base "/dir/page?x", "?q" gives "/dir/page?q" and "p" gives "/dir/p".
    std::string base = base_path.empty() || base_path[0] != '/' ? "/" : base_path;
    base = base.substr(0, base.find('?'));
    if (value[0] == '?')
        return AbsoluteLocation(base + value, https, host, port);
    return AbsoluteLocation(RemoveDotSegments(base.substr(0, base.rfind('/') + 1) + value), https, host, port);
}
