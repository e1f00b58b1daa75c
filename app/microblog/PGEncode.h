// Encodings the microblog client needs (and the rest of the application
// shares): URL encoding, MD5, HMAC-SHA1 and Base64.
#pragma once

#include <string>

namespace PGEncode {

// Percent-escapes every byte but letters, digits and "-._~", so reserved
// characters such as "=,!$&'()*+;@?#:/", quotes, angle brackets, blanks and
// line ends never leak into a query.
std::string URLEncodedString(const std::string& text);

// MD5 of the bytes as 32 upper-case hexadecimal digits.
std::string MD5EncodedString(const std::string& bytes);

// HMAC-SHA1 of the bytes under the key: 20 raw bytes.
std::string HMACSHA1EncodedDataWithKey(const std::string& bytes, const std::string& key);

// Standard Base64 with padding.
std::string base64EncodedString(const std::string& bytes);

}  // namespace PGEncode
