/*
 * Reads and writes the item header laid out in item_header.h. Decode checks every field against
 * every other field and against the file, and clears bitmap bits for blocks the file cannot hold.
 * Encode writes the header straight from a CatchHeader, so whatever it writes must pass decode's
 * checks.
 */
#include "engine/download/item_header.h"

namespace {

// Assembles a little-endian value one byte at a time, whatever the host's byte order.
uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint64_t read_u64(const uint8_t* p) { return uint64_t(read_u32(p)) | uint64_t(read_u32(p + 4)) << 32; }

void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

void put_u64(uint8_t* p, uint64_t v)
{
    put_u32(p, uint32_t(v));
    put_u32(p + 4, uint32_t(v >> 32));
}

}  // namespace

uint64_t catch_header_words_for(uint64_t total_size)
{
    // Written so that no size can wrap: a wrapped count would call a huge
    // segment small.
    uint64_t blocks = (total_size >> CATCH_BLOCK_SHIFT) + ((total_size & (CATCH_BLOCK_SIZE - 1)) != 0 ? 1 : 0);
    // Example: 100000 bytes is 3 full blocks plus 1696 bytes, so 4 blocks and 1 word.
    // CATCH_MAX_SIZE gives 2^21 blocks and 65536 words.
    return blocks / 32 + (blocks % 32 != 0 ? 1 : 0);
}

bool catch_header_decode(const uint8_t* bytes, size_t length, uint64_t file_size, CatchHeader* out)
{
    *out = CatchHeader();
    // The 22 fixed bytes must be in the buffer and in the file before any field is read.
    if (!bytes || length < CATCH_HEADER_FIXED || file_size < CATCH_HEADER_FIXED)
        return false;
    CatchHeader header;
    header.size_known = bytes[0] == 1;
    header.complete = bytes[1] == 1;
    // Any flag byte other than 0 or 1 means the header is damaged.
    if (bytes[0] > 1 || bytes[1] > 1)
        return false;
    header.total_size = read_u64(bytes + 2);
    header.header_length = read_u32(bytes + 10);
    header.reserved = read_u32(bytes + 14);
    uint64_t words = read_u32(bytes + 18);
    if (!header.size_known && !header.complete)
        return false;  // nothing was known when it was saved: start afresh
    if (header.total_size > CATCH_MAX_SIZE)
        return false;  // no item is that large: its block count would wrap
    // A complete item of unknown size has no bitmap: 0 words, so its header is 22 bytes long.
    uint64_t expected = header.size_known ? catch_header_words_for(header.total_size) : 0;
    if (words != expected || header.header_length != CATCH_HEADER_FIXED + 4 * words)
        return false;
    // Both checks are needed: the bitmap is read from `bytes`, and the data begins after the
    // header in the file.
    if (header.header_length > file_size || header.header_length > length)
        return false;
    // Cannot wrap, because the line above proved header_length is no larger than file_size.
    uint64_t data_on_disk = file_size - header.header_length;
    if (header.complete && data_on_disk < header.total_size)
        return false;  // claims to be complete but its bytes are not all there
    header.bitmap.resize(size_t(words));
    for (size_t i = 0; i < header.bitmap.size(); i++)
        header.bitmap[i] = read_u32(bytes + CATCH_HEADER_FIXED + 4 * i);
    if (!header.complete) {
        // Bits past the last real block are cleared too. For 100000 bytes that is 4 blocks, so
        // bits for blocks 4 to 31 of word 0 drop.
        uint64_t blocks = (header.total_size + CATCH_BLOCK_SIZE - 1) >> CATCH_BLOCK_SHIFT;
        for (uint64_t block = 0; block < uint64_t(header.bitmap.size()) * 32; block++) {
            // Block 0 is the top bit of its word (0x80000000), block 31 the lowest.
            uint32_t bit = 1u << (31 - block % 32);
            uint32_t& word = header.bitmap[size_t(block / 32)];
            if (!(word & bit))
                continue;
            uint64_t start = block << CATCH_BLOCK_SHIFT;
            // The last block stops at total_size. Block 3 of 100000 spans 98304 to 100000 and
            // stays set only when at least 100000 data bytes follow the header.
            uint64_t end = start + CATCH_BLOCK_SIZE < header.total_size ? start + CATCH_BLOCK_SIZE : header.total_size;
            if (block >= blocks || end > data_on_disk)
                word &= ~bit;
        }
    }
    *out = std::move(header);
    return true;
}

std::vector<uint8_t> catch_header_encode(const CatchHeader& header)
{
    std::vector<uint8_t> bytes(CATCH_HEADER_FIXED + 4 * header.bitmap.size());
    bytes[0] = header.size_known ? 1 : 0;
    bytes[1] = header.complete ? 1 : 0;
    put_u64(&bytes[2], header.total_size);
    // The length is taken from the bytes actually built, not from header.header_length, so a stale
    // field cannot contradict the bitmap.
    put_u32(&bytes[10], uint32_t(bytes.size()));
    put_u32(&bytes[14], header.reserved);
    // Decode refuses this count unless it equals catch_header_words_for(total_size), so the bitmap
    // must be sized to match.
    put_u32(&bytes[18], uint32_t(header.bitmap.size()));
    for (size_t i = 0; i < header.bitmap.size(); i++)
        put_u32(&bytes[CATCH_HEADER_FIXED + 4 * i], header.bitmap[i]);
    return bytes;
}
