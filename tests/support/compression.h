// Bodies compressed the ways HTTP servers send them, for tests of clients
// that must decode them. Each compresses at zlib's best level in one go.
#pragma once

#include <string>

// A gzip member (Content-Encoding: gzip).
std::string Gzip(const std::string& plain);
// A zlib stream, what "deflate" means in HTTP.
std::string ZlibDeflate(const std::string& plain);
// Bare deflate data without the zlib wrapping, which some servers send for "deflate".
std::string RawDeflate(const std::string& plain);
