/*
 * Builds Authorization header values for Basic and Digest authentication and checks the server's
 * authentication-info, hashing with MD5 from OpenSSL's EVP interface. http_auth_parse_challenge
 * fills a DigestState from a challenge. http_auth_build_answer then sends Basic when no nonce is
 * known; otherwise it makes a cnonce, counts nc up and signs through http_auth_digest_response.
 * http_auth_check_info verifies the server's rspauth with that same function and takes any
 * nextnonce. Client nonces come from http_auth_random_bytes, an HMAC-MD5 generator whose key and
 * counter are process-wide, guarded by one mutex and keyed on first use.
 */
#include "engine/net/http_auth.h"

#include <openssl/evp.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/support/ffp_clock.h"

namespace {

constexpr size_t MD5_SIZE = 16;
constexpr size_t HMAC_BLOCK = 64;

// The digest length written to `size` is always 16 for MD5, so it is not checked; `out` must hold
// MD5_SIZE bytes.
void Md5(const void* data, size_t length, uint8_t out[MD5_SIZE])
{
    unsigned int size = 0;
    EVP_Digest(data, length, out, &size, EVP_md5(), nullptr);
}

// Each byte becomes two lower-case digits, high nibble first: 0xA7 gives 10 and 7, so "a7".
std::string Hex(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

// The generator's key and block counter, shared by every client object.
pthread_mutex_t g_random_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_random_keyed = false;
uint8_t g_random_key[HMAC_BLOCK];
uint64_t g_random_counter = 0;

// Runs only under g_random_lock, from http_auth_random_bytes, and only once per process. The read
// loop handles short reads until all 64 key bytes are filled or a read fails.
void KeyGenerator()
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    size_t got = 0;
    while (fd >= 0 && got < HMAC_BLOCK) {
        ssize_t n = read(fd, g_random_key + got, HMAC_BLOCK - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (fd >= 0)
        close(fd);
    // Without /dev/urandom the key still differs per process and per start.
    if (got < HMAC_BLOCK) {
        uint64_t seed = ffp_now_us() ^ ffp_ntp_now() ^ static_cast<uint64_t>(getpid());
        // Only the bytes that /dev/urandom did not supply are filled: each step multiplies and
        // adds to the seed, then keeps its top byte.
        for (size_t i = got; i < HMAC_BLOCK; i++) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            g_random_key[i] = static_cast<uint8_t>(seed >> 56);
        }
    }
    g_random_keyed = true;
}

// Builds the inner and outer padded keys of the HMAC construction and hashes the inner one with
// the message first. The only caller passes a 16-byte message, which is what the 16 extra bytes of
// `inner` hold.
void HmacMd5(const uint8_t key[HMAC_BLOCK], const uint8_t* message, size_t length, uint8_t out[MD5_SIZE])
{
    uint8_t inner[HMAC_BLOCK + 16];
    uint8_t outer[HMAC_BLOCK + MD5_SIZE];
    for (size_t i = 0; i < HMAC_BLOCK; i++) {
        inner[i] = key[i] ^ 0x36;
        outer[i] = key[i] ^ 0x5c;
    }
    memcpy(inner + HMAC_BLOCK, message, length);
    Md5(inner, HMAC_BLOCK + length, outer + HMAC_BLOCK);
    Md5(outer, sizeof outer, out);
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    // Compares only strlen(prefix) bytes, so the text may go on after the prefix; a shorter text
    // stops at its terminating NUL and does not match.
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

}  // namespace

std::string http_md5_hex(const std::string& text)
{
    uint8_t digest[MD5_SIZE];
    Md5(text.data(), text.size(), digest);
    return Hex(digest, MD5_SIZE);
}

std::string http_base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each 3 input bytes become 4 characters, and any remainder is padded to 4: 5 bytes reserve (5
    // + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8)
            | static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Takes the 1 or 2 bytes left over from whole triples: "Ma" gives v = 0x4D6100, hence "TWE=";
    // "M" alone gives "TQ==".
    size_t left = bytes.size() - i;
    if (left > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (left == 2)
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string http_auth_quoted_value(const std::string& header, const char* name)
{
    // For `realm="x", nonce="abc"` and name "nonce", the key is `nonce="` and the result is abc;
    // without a closing quote the rest of the header is returned.
    std::string key = std::string(name) + "=\"";
    size_t at = header.find(key);
    if (at == std::string::npos)
        return {};
    size_t start = at + key.size();
    size_t end = header.find('"', start);
    return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string http_auth_plain_value(const std::string& header, const char* name)
{
    std::string key = std::string(name) + "=";
    size_t at = header.find(key);
    if (at == std::string::npos)
        return {};
    size_t start = at + key.size();
    // For `stale=true, algorithm=MD5`, "stale" gives true, and the last parameter "algorithm" runs
    // to the end: MD5.
    size_t end = header.find(',', start);
    return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void http_auth_parse_challenge(DigestState* state, const std::string& value)
{
    if (StartsWithNoCase(value, "Basic ")) {
        state->realm = http_auth_quoted_value(value, "realm");
        return;
    }
    // Once a nonce is held, further Digest challenges leave the state unchanged, including nc and
    // the cached ha1.
    if (!StartsWithNoCase(value, "Digest ") || !state->nonce.empty())
        return;
    state->realm = http_auth_quoted_value(value, "realm");
    state->domain = http_auth_quoted_value(value, "domain");
    state->nonce = http_auth_quoted_value(value, "nonce");
    state->opaque = http_auth_quoted_value(value, "opaque");
    state->stale = http_auth_plain_value(value, "stale");
    state->algorithm = http_auth_plain_value(value, "algorithm");
    std::string qop = http_auth_quoted_value(value, "qop");
    // Keeps only the first offered qop: "auth,auth-int" becomes "auth".
    state->qop = qop.substr(0, qop.find(','));
    state->nc = 0;
}

std::string http_auth_digest_response(DigestState* state, const std::string& method, const std::string& uri,
                                      const std::string& user, const std::string& password)
{
    std::string ha1 = http_md5_hex(user + ":" + state->realm + ":" + password);
    // For MD5-sess, HA1 is rehashed with the nonce and cnonce; it is computed on first use, then
    // read back from state->ha1.
    if (state->algorithm == "MD5-sess") {
        if (state->ha1.empty())
            state->ha1 = http_md5_hex(ha1 + ":" + state->nonce + ":" + state->cnonce);
        ha1 = state->ha1;
    }
    std::string a2 = method + ":" + uri;
    // auth-int appends the hash of an empty entity body, so only bodiless requests verify.
    if (state->qop == "auth-int")
        a2 += ":" + http_md5_hex("");
    std::string ha2 = http_md5_hex(a2);

    std::string text = ha1 + ":" + state->nonce + ":";
    if (state->qop == "auth" || state->qop == "auth-int") {
        char nc[16];
        // nc goes out as eight hexadecimal digits: nc 1 becomes 00000001.
        snprintf(nc, sizeof nc, "%08x", static_cast<uint32_t>(state->nc));
        text += std::string(nc) + ":" + state->cnonce + ":" + state->qop + ":";
    }
    return http_md5_hex(text + ha2);
}

bool http_auth_build_answer(DigestState* state, const std::string& method, const std::string& uri,
                            const std::string& user, const std::string& password, std::string* answer)
{
    // With no nonce, answers Basic: user "u" and password "p" give "Basic dTpw".
    if (state->nonce.empty()) {
        *answer = "Basic " + http_base64(user + ":" + password);
        return true;
    }
    if (!state->algorithm.empty() && state->algorithm != "MD5" && state->algorithm != "MD5-sess")
        return false;
    // A fresh cnonce is made for every answer when qop is set, and otherwise once; it is the hex
    // MD5 of 32 generator bytes.
    if (!state->qop.empty() || state->cnonce.empty()) {
        uint8_t random[32];
        http_auth_random_bytes(random);
        uint8_t digest[MD5_SIZE];
        Md5(random, sizeof random, digest);
        state->cnonce = Hex(digest, MD5_SIZE);
    }
    // nc is counted up before signing, so the first answer to a challenge carries 00000001.
    state->nc++;
    std::string response = http_auth_digest_response(state, method, uri, user, password);

    auto field = [](const char* name, const std::string& value) {
        return std::string(name) + "=\"" + value + "\", ";
    };
    std::string out = "Digest ";
    out += field("username", user);
    out += field("realm", state->realm);
    out += field("nonce", state->nonce);
    out += field("uri", uri);
    out += field("response", response);
    if (!state->algorithm.empty())
        out += field("algorithm", state->algorithm);
    if (!state->cnonce.empty())
        out += field("cnonce", state->cnonce);
    if (!state->opaque.empty())
        out += field("opaque", state->opaque);
    if (!state->qop.empty())
        out += field("qop", state->qop);
    char nc[16];
    snprintf(nc, sizeof nc, "%08x", static_cast<uint32_t>(state->nc));
    out += std::string("nc=\"") + nc + "\"";
    *answer = out;
    return true;
}

bool http_auth_check_info(DigestState* state, const std::string& value, const std::string& uri,
                          const std::string& user, const std::string& password)
{
    std::string nextnonce = http_auth_quoted_value(value, "nextnonce");
    std::string rspauth = http_auth_quoted_value(value, "rspauth");
    std::string cnonce = http_auth_quoted_value(value, "cnonce");
    std::string nc = http_auth_plain_value(value, "nc");

    // An echoed cnonce must equal ours, and an echoed nc, read as hex, must equal the count we
    // last sent.
    if (!cnonce.empty() && (state->cnonce.empty() || cnonce != state->cnonce))
        return false;
    if (!nc.empty() && strtol(nc.c_str(), nullptr, 16) != state->nc)
        return false;
    // A value that carries only a nextnonce has no proof to check.
    if (!rspauth.empty() && http_auth_digest_response(state, "", uri, user, password) != rspauth)
        return false;
    // The nextnonce is taken only after every check above has passed; nc is left as it is.
    if (!nextnonce.empty())
        state->nonce = nextnonce;
    return true;
}

void http_auth_random_bytes(uint8_t out[32])
{
    // The time is read before the lock so the clock call is not made while the mutex is held.
    uint64_t stamp = ffp_ntp_now();
    pthread_mutex_lock(&g_random_lock);
    if (!g_random_keyed)
        KeyGenerator();
    // Two HMAC blocks of 16 bytes each make the 32 bytes. Each block takes its own counter value,
    // so two calls within the same NTP stamp still hash different messages.
    for (int block = 0; block < 2; block++) {
        uint8_t message[16];
        uint64_t counter = g_random_counter++;
        for (int i = 0; i < 8; i++) {
            // Stamp and counter are laid out big-endian, each in 8 bytes.
            message[i] = static_cast<uint8_t>(stamp >> (56 - 8 * i));
            message[8 + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
        }
        HmacMd5(g_random_key, message, sizeof message, out + 16 * block);
    }
    pthread_mutex_unlock(&g_random_lock);
}
