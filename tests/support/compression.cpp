/*
 * Compresses a whole string with zlib at its best level in a single deflate call. The three public
 * functions differ only in the window-bits value that picks gzip, zlib or raw framing. A failure
 * is reported to the running gtest test as a non-fatal failure and returns an empty string.
 */
#include "tests/support/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// `window_bits` as deflateInit2 takes it: 15 + 16 gzip, 15 zlib, -15 raw.
std::string Compress(const std::string& plain, int window_bits)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ADD_FAILURE() << "deflateInit2 refused window bits " << window_bits;
        return "";
    }
    // The buffer is sized from deflateBound plus slack so that one Z_FINISH call can finish the
    // stream. Without that room, deflate would return something other than Z_STREAM_END.
    std::string out(deflateBound(&z, uLong(plain.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    // The buffer is cut to the bytes actually written before deflateEnd frees the stream that
    // holds the count.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        ADD_FAILURE() << "deflate did not finish: " << result;
        return "";
    }
    return out;
}

}  // namespace

std::string Gzip(const std::string& plain) { return Compress(plain, 15 + 16); }

std::string ZlibDeflate(const std::string& plain) { return Compress(plain, 15); }

std::string RawDeflate(const std::string& plain) { return Compress(plain, -15); }
