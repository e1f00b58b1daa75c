/*
 * Thin wrappers over OpenSSL that turn bytes into upper-case hexadecimal MD5 digests, raw
 * HMAC-SHA1 codes and Base64 text; the digest and MAC return an empty string when OpenSSL reports
 * failure.
 */
#include "app/microblog/PGEncode.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "app/content/Utility.h"

namespace PGEncode {

std::string URLEncodedString(const std::string& text) { return Utility::URLEncodedString(text); }

std::string MD5EncodedString(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr))
        return {};
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; i++) {
        // The high nibble comes first, so a digest byte 0x3F is written as "3F".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string HMACSHA1EncodedDataWithKey(const std::string& bytes, const std::string& key)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
              bytes.size(), mac, &length))
        return {};
    return std::string(reinterpret_cast<char*>(mac), length);
}

std::string base64EncodedString(const std::string& bytes)
{
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. For example, 5 bytes give 8 characters in a 9-byte buffer, and the
    // resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(length < 0 ? 0 : length));
    return out;
}

}  // namespace PGEncode
