// The header at the start of every segment item file: what is known about the
// segment and which 32 KiB blocks of it are already on disk.
//
//   0   1 byte   size known (0/1)
//   1   1 byte   complete (0/1)
//   2   8 bytes  total size (for a complete item of unknown size: bytes written)
//   10  4 bytes  header length = 22 + 4 x word count
//   14  4 bytes  reserved (0)
//   18  4 bytes  word count
//   22  4 x word count bytes: bitmap, block i present when bit (31 - i % 32)
//       of word i / 32 is set
//   then the segment's bytes. All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t CATCH_HEADER_FIXED = 22;   // bytes before the bitmap
constexpr int CATCH_BLOCK_SHIFT = 15;
constexpr uint64_t CATCH_BLOCK_SIZE = 1u << CATCH_BLOCK_SHIFT;  // 32 KiB per bitmap bit
// Largest segment an item accepts: 64 GiB keeps the bitmap at 256 KiB, and
// no size the server or a damaged header states can make it larger or wrap
// the block count round to nothing.
constexpr uint64_t CATCH_MAX_SIZE = uint64_t(1) << 36;

struct CatchHeader {
    bool size_known = false;
    bool complete = false;
    uint64_t total_size = 0;
    uint32_t header_length = CATCH_HEADER_FIXED;
    uint32_t reserved = 0;
    std::vector<uint32_t> bitmap;  // word_count = bitmap.size()
};

// Bitmap words needed for a segment of `total_size` bytes (at most
// CATCH_MAX_SIZE; callers refuse larger sizes first).
uint64_t catch_header_words_for(uint64_t total_size);

// Reads a header from the first bytes of an item file of `file_size` bytes.
// Returns false (and leaves `out` as a fresh header) when the header cannot
// be trusted: too short, lengths that do not fit each other or the file, a
// bitmap of the wrong size, a size above CATCH_MAX_SIZE, or a complete item
// whose bytes are not all there.
// Blocks marked present whose bytes lie beyond the end of the file are
// cleared, so a read never serves bytes the file does not hold.
bool catch_header_decode(const uint8_t* bytes, size_t length, uint64_t file_size, CatchHeader* out);

// The header's bytes, ready to be written at offset 0.
std::vector<uint8_t> catch_header_encode(const CatchHeader& header);
