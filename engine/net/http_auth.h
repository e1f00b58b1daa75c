// Basic and Digest (MD5, MD5-sess; qop auth and auth-int) authentication of
// the HTTP client, and the random source of its client nonces.
#pragma once

#include <cstdint>
#include <string>

// What the server said in its Digest challenge, and what we sent back.
struct DigestState {
    std::string realm;
    std::string domain;
    std::string nonce;
    std::string opaque;
    std::string stale;
    std::string algorithm;
    std::string qop;      // the first offered value only
    std::string cnonce;
    int32_t nc = 0;       // uses of the current nonce
    std::string ha1;      // cached for MD5-sess
};

// Longest challenge or authentication-info value looked at; anything longer
// is refused.
constexpr size_t HTTP_MAX_AUTH_VALUE = 4096;

// Lower-case hexadecimal MD5 of `text`.
std::string http_md5_hex(const std::string& text);

// Standard Base64 with "=" padding.
std::string http_base64(const std::string& bytes);

// Reads a "WWW-Authenticate" value. A Basic challenge keeps its realm; a
// Digest challenge is read only while no nonce is known and resets `nc`.
void http_auth_parse_challenge(DigestState* state, const std::string& value);

// Builds the Authorization value for a request: Digest when a nonce is known
// (a new cnonce when qop is set or none exists yet; `nc` counts up), else
// Basic. False when the server asked for an algorithm we do not know.
bool http_auth_build_answer(DigestState* state, const std::string& method, const std::string& uri,
                            const std::string& user, const std::string& password, std::string* answer);

// The Digest "response" for the state as it stands (nonce, cnonce, nc, qop,
// algorithm). An empty method is left out but its ":" stays, which is how
// the server's rspauth is computed.
std::string http_auth_digest_response(DigestState* state, const std::string& method, const std::string& uri,
                                      const std::string& user, const std::string& password);

// Checks an "authentication-info" value against our state; a nextnonce
// replaces the nonce. False when the server's proof does not match.
bool http_auth_check_info(DigestState* state, const std::string& value, const std::string& uri,
                          const std::string& user, const std::string& password);

// 32 bytes from the process-wide generator: HMAC-MD5, keyed once from
// /dev/urandom, over the NTP time of the call and a block counter.
void http_auth_random_bytes(uint8_t out[32]);

// The value of `name="..."` (quoted) or `name=...` (to the next ",") in a
// header value; empty when absent.
std::string http_auth_quoted_value(const std::string& header, const char* name);
std::string http_auth_plain_value(const std::string& header, const char* name);
