/*
 * Checks the on-disk item header codec and the job description codec against hand-built and
 * damaged bytes. Encode builds a header from the four fields the tests vary. The layout test reads
 * fixed byte offsets from one encoded header. The trust test changes single bytes of one good
 * header and decodes each result against a claimed file size. The job description test round-trips
 * two entries, then feeds a huge length prefix, an oversized entry count and a truncated buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/download/item_header.h"
#include "engine/download/job_desc.h"

namespace {

// Only flags, size and bitmap are set here; the encoder works out the header length and word count
// itself, as the layout test's offsets 10 and 18 show.
std::vector<uint8_t> Encode(bool size_known, bool complete, uint64_t total, std::vector<uint32_t> bitmap)
{
    CatchHeader header;
    header.size_known = size_known;
    header.complete = complete;
    header.total_size = total;
    header.bitmap = std::move(bitmap);
    return catch_header_encode(header);
}

TEST(ItemHeader, LayoutIsLittleEndianWithTheBitmapAfterTwentyTwoBytes)
{
    // The size is shifted down so that its low byte, 0x50, lands at offset 2. One bitmap word
    // makes 22 + 4 = 26 bytes. The word 0x80000001 is stored low byte first: 0x01 at offset 22 and
    // 0x80 at offset 25.
    std::vector<uint8_t> bytes = Encode(true, false, 0x0102030405060708ull >> 20, {0x80000001u});
    ASSERT_EQ(bytes.size(), 26u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0x50);  // 0x0102030405060708 >> 20 = 0x1020304050
    EXPECT_EQ(bytes[10], 26);  // header length
    EXPECT_EQ(bytes[18], 1);   // word count
    EXPECT_EQ(bytes[22], 0x01);
    EXPECT_EQ(bytes[25], 0x80);
}

TEST(ItemHeader, HeadersThatDoNotFitTheFileAreNotTrusted)
{
    const uint64_t total = 100000;  // 4 blocks, one word
    std::vector<uint8_t> good = Encode(true, false, total, {0xf0000000u});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t file_size;
        bool trusted;
        uint32_t word;  // bitmap word after decoding
    };
    // Each damaged copy changes one byte of the good header: the word count at offset 18, the
    // header length at 10, or the first flag at 0.
    std::vector<uint8_t> long_words = good;
    long_words[18] = 200;  // a bitmap longer than the size needs
    std::vector<uint8_t> bad_length = good;
    bad_length[10] = 99;
    std::vector<uint8_t> bad_flag = good;
    bad_flag[0] = 7;
    // With only 70000 data bytes, just the first two of the four marks survive (0xc0000000), so
    // decoding drops marks the file's length cannot back. A size-unknown header passes only when
    // it is complete.
    const Case kCases[] = {
        {"all data there", good, 26 + total, true, 0xf0000000u},
        {"data cut in block 2", good, 26 + 70000, true, 0xc0000000u},
        {"no data", good, 26, true, 0},
        {"shorter than the bitmap", good, 24, false, 0},
        {"too many words", long_words, 26 + total, false, 0},
        {"wrong header length", bad_length, 26 + total, false, 0},
        {"flag not 0 or 1", bad_flag, 26 + total, false, 0},
        {"complete but short", Encode(true, true, total, {0xf0000000u}), 26 + total - 1, false, 0},
        {"complete, size unknown", Encode(false, true, 5000, {}), 22 + 5000, true, 0},
        {"nothing known", Encode(false, false, 0, {}), 1000, false, 0},
        {"huge size, tiny file", Encode(true, false, 1ull << 60, {}), 22, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CatchHeader header;
        EXPECT_EQ(catch_header_decode(c.bytes.data(), c.bytes.size(), c.file_size, &header), c.trusted);
        // The word is compared only for trusted headers that have a bitmap; the size-unknown case
        // decodes with none.
        if (c.trusted && !header.bitmap.empty()) {
            EXPECT_EQ(header.bitmap[0], c.word);
        }
    }
}

TEST(JobDesc, RoundTripAndDamagedFiles)
{
    std::vector<JobDescEntry> entries = {{0, "http://h/0.ts", "/d/0.mav"}, {1, "http://h/1.ts", "/d/1.mav"}};
    std::string bytes = job_desc_encode("http://h/list.m3u8", 2, entries);
    JobDesc desc;
    ASSERT_TRUE(job_desc_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &desc));
    EXPECT_EQ(desc.source_url, "http://h/list.m3u8");
    EXPECT_EQ(desc.entry_count, 2);
    ASSERT_EQ(desc.entries.size(), 2u);
    EXPECT_EQ(desc.entries[1].path, "/d/1.mav");

    // A length of 4 GiB from disk: nothing is allocated for it.
    std::string huge("\xff\xff\xff\xff", 4);
    EXPECT_FALSE(job_desc_decode(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), &desc));
    // An entry count far beyond the file's bytes: the URL only.
    std::string many = job_desc_encode("http://h/l.m3u8", 0x7fffffff, {});
    ASSERT_TRUE(job_desc_decode(reinterpret_cast<const uint8_t*>(many.data()), many.size(), &desc));
    EXPECT_TRUE(desc.entries.empty());
    // Cut in the middle of an entry.
    ASSERT_TRUE(job_desc_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 3, &desc));
    EXPECT_EQ(desc.source_url, "http://h/list.m3u8");
    // The first entry was whole, yet it is dropped as well.
    EXPECT_TRUE(desc.entries.empty());
}

}  // namespace
