// URL parsing for the HTTP client: scheme, user information, host, port and
// path of an "http" or "https" URL as the client requests it.
#pragma once

#include <optional>
#include <string>

struct ParsedUrl {
    std::string scheme;                   // empty when the URL has none
    std::optional<std::string> user;      // percent-decoded; absent, or null after a bad escape
    std::optional<std::string> password;
    std::string host;                     // as written, brackets of an IPv6 literal kept
    int port = 0;                         // 0 when not given
    bool port_valid = true;               // false for a port above 65535: the URL is unusable
    std::optional<std::string> path;      // from the first "/" after the host, query included
};

// Longest bracketed host accepted for the name look-up.
constexpr size_t HTTP_MAX_BRACKETED_HOST = 1025;

// Splits `url` (spaces already replaced by "+" by the caller or not: this
// function replaces them). Never fails; an empty host tells the caller the
// URL is unusable.
ParsedUrl http_url_parse(const std::string& url);

// Replaces every space by "+".
std::string http_url_plus_spaces(const std::string& url);

// Percent-decodes user information: "%XX" becomes its byte, any other byte
// below 32 or above 127 becomes "?". A "%" with fewer than two characters
// after it makes the result absent.
std::optional<std::string> http_url_decode_userinfo(const std::string& text);

// The host for the name look-up: without the brackets of an IPv6 literal.
// False when a bracketed host is longer than HTTP_MAX_BRACKETED_HOST or unclosed.
bool http_url_lookup_host(const std::string& host, std::string* out);

// A Location value as the client follows it, resolved against the URL it
// answered (scheme by `https`, `host`, `port`, and `base_path`, the request
// target with its query): a value with a scheme stays as it is; "//host/p"
// gets our scheme; "/p" our scheme, host and (when not the scheme's default)
// port; "?q" also our path; any other relative form ("p", "../p") is taken
// from our path's directory, with "." and ".." segments removed. A fragment
// is dropped: it is never sent. Empty stays empty.
std::string http_url_absolute_location(const std::string& value, bool https, const std::string& host, int port,
                                       const std::string& base_path);
