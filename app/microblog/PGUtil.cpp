/*
 * Makes a random version-4 UUID string: sixteen bytes from OpenSSL's RAND_bytes, the version and
 * variant bits forced, printed as upper-case hex in 8-4-4-4-12 groups.
 */
#include "app/microblog/PGUtil.h"

#include <openssl/rand.h>

#include <cstdio>

namespace PGUtil {

std::string GUIDString()
{
    unsigned char b[16] = {};
    RAND_bytes(b, sizeof b);
    b[6] = (b[6] & 0x0f) | 0x40;  // version 4
    b[8] = (b[8] & 0x3f) | 0x80;  // variant 1
    char text[37];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace PGUtil
