// The state of one request cycle of the HTTP client: the connection, the URL
// in force, the Digest state, the last response head, the body framing and
// the inflate stream. One exists from Open to Close; redirects replace it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/net/http_auth.h"
#include "engine/net/http_connection.h"
#include "engine/net/http_cookie.h"
#include "engine/net/http_url.h"

struct HttpSession {
    HttpSession() = default;
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Closes the connection if open.
    void CloseSocket() { connection.Close(); }

    HttpConnection connection;
    bool error = false;  // a Read failed: every later Read fails
    bool body_done = false;  // the body reached the end its framing announced

    ParsedUrl url;
    bool https = false;
    int http_minor_version = 1;
    DigestState digest;
    std::string user_agent;
    bool has_user_agent = false;
    bool always_range = false;

    // From the last response.
    std::string protocol;  // "HTTP" or "ICY"
    int status_code = 0;
    std::string location;
    std::string content_type;
    std::string pragma;

    // Body framing.
    bool chunked = false;
    int64_t chunk_left = 0;      // -1 after the last chunk
    uint64_t remaining = 0;      // bytes still expected in this response
    bool has_remaining = false;  // a Content-Length or Content-Range was seen
    bool has_size = false;       // the total size became known from this response
    bool persist = false;        // a Range was sent and the server did not say "close"

    // Decoding of gzip/deflate bodies (a content coding, or a transfer
    // coding listed before "chunked").
    bool compressed = false;
    bool transfer_compressed = false;  // the coding came as a transfer coding
    bool transfer_coded = false;       // a Transfer-Encoding header was seen
    bool inflate_ready = false;  // inflateInit2 succeeded
    bool inflate_raw = false;    // fell back to raw deflate (no zlib header)
    bool inflate_started = false;  // some input went in already
    bool inflate_member_done = false;  // a stream ended; only a new gzip member may follow
    z_stream inflate{};
    std::unique_ptr<uint8_t[]> inflate_input;  // INFLATE_INPUT_SIZE bytes, made on first use

    std::unique_ptr<CookieJar> cookies;  // owned by the first session of an Open, handed on
};

// Input buffer of a compressed body.
constexpr size_t INFLATE_INPUT_SIZE = 262144;
