/*
 * Builds PNG byte strings by hand with zlib. header() writes the fixed signature and an IHDR
 * chunk, and putChunk frames each chunk as a big-endian length, the type, the data and a CRC-32.
 * SolidPng deflates one prepared row, repeated height times, into a single IDAT stream, then ends
 * the file with an IEND chunk.
 */
#include "tests/support/png_bytes.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

// Writes the most significant byte first, so 0x00000102 becomes 00 00 01 02, the byte order PNG
// uses for lengths and sizes.
void putBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    // The CRC covers the type and the data but not the length, which is why both are joined in
    // body first.
    putBigEndian(out, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                                                  static_cast<uInt>(body.size()))));
}

std::string header(int width, int height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    putBigEndian(ihdr, static_cast<uint32_t>(width));
    putBigEndian(ihdr, static_cast<uint32_t>(height));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
    putChunk(png, "IHDR", ihdr);
    return png;
}

}  // namespace

std::string PngHeaderOnly(int width, int height) { return header(width, height); }

std::string SolidPng(int width, int height) {
    // Each row: filter byte 0, then the pixels.
    std::vector<unsigned char> row(1 + static_cast<size_t>(width) * 4, 0);
    // Starts at 1 to skip the filter byte; each step of 4 fills one pixel with the same four
    // bytes.
    for (size_t i = 1; i < row.size(); i += 4) {
        row[i] = 0x30;
        row[i + 1] = 0x80;
        row[i + 2] = 0xc0;
        row[i + 3] = 0xff;
    }
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::string compressed;
    std::vector<unsigned char> out(1 << 16);
    // Runs height + 1 times; the extra pass gives no input and asks for Z_FINISH, so the stream is
    // flushed and closed.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    std::string png = header(width, height);
    putChunk(png, "IDAT", compressed);
    // IEND has no data, so its chunk is 12 bytes: a zero length, the type and the CRC.
    putChunk(png, "IEND", "");
    return png;
}
