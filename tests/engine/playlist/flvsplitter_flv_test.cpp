/*
 * Tests how flvsplitter reads an FLV's script metadata into a keyframe index, using an in-memory
 * FlvSource. The helper functions build FLV bytes by hand: big-endian integers, AMF strings,
 * numbers and strict arrays, tags with their trailing size, and the file header. Index() runs
 * ReadMetadata and, only when that succeeds, BuildIndex. The tests then query keyframes(),
 * FindKeyframe, GetDuration and config_tags() on hand-made files, malformed inputs and a generated
 * file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/playlist/flvsplitter.h"
#include "tests/support/test_media.h"

namespace {

// A byte source over a string, as a downloading item would be.
struct MemorySource {
    std::string bytes;
    // Read cursor, shared by the tell, seek and read callbacks.
    size_t position = 0;
    // Counted so a test can check that every open of the source is paired with a close.
    int opens = 0;
    int closes = 0;

    // Each callback casts its context back to this object, so the MemorySource must outlive every
    // use the splitter makes of the returned source.
    FlvSource source()
    {
        FlvSource s;
        s.context = this;
        s.open = [](void* c) { static_cast<MemorySource*>(c)->opens++; return true; };
        s.close = [](void* c) { static_cast<MemorySource*>(c)->closes++; };
        s.tell = [](void* c) -> uint64_t { return static_cast<MemorySource*>(c)->position; };
        s.seek = [](void* c, uint64_t p) {
            auto* self = static_cast<MemorySource*>(c);
            // A seek exactly to the end is accepted; anything past it fails and leaves the
            // position unchanged.
            if (p > self->bytes.size())
                return false;
            self->position = p;
            return true;
        };
        s.read = [](void* c, uint8_t* buffer, int length) {
            auto* self = static_cast<MemorySource*>(c);
            size_t left = self->bytes.size() - self->position;
            // At end of data, read returns -2 rather than 0.
            if (left == 0)
                return -2;
            size_t n = std::min(left, size_t(length));
            memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return int(n);
        };
        return s;
    }
};

// Writes the low `bytes` bytes of v, most significant first. For example, be(0x1234, 3) gives 00
// 12 34.
std::string be(uint64_t v, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; i--)
        out += char((v >> (8 * i)) & 0xff);
    return out;
}

// A two-byte length followed by the characters, with no terminator, as AMF uses for strings and
// property names.
std::string amf_string(const std::string& s) { return be(s.size(), 2) + s; }
std::string amf_number(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, 8);
    // A zero marker byte, then the double's bit pattern, most significant byte first.
    return std::string(1, '\0') + be(bits, 8);
}
std::string amf_array(const std::vector<double>& values)
{
    // Marker 0x0a, a four-byte element count, then each element as a number.
    std::string out = "\x0a" + be(values.size(), 4);
    for (double v : values)
        out += amf_number(v);
    return out;
}

std::string tag(int type, const std::string& body)
{
    // Layout: a type byte, a three-byte body size, seven zero bytes for timestamp and stream id,
    // the body, then the whole tag's size (11 plus the body). A 2-byte body gives 2 in the header
    // and 13 in the trailer.
    return char(type) + be(body.size(), 3) + std::string(7, '\0') + body + be(11 + body.size(), 4);
}

std::string metadata(const std::vector<double>& positions, const std::vector<double>& times)
{
    // An ECMA array whose keyframes property is an object holding the filepositions and times
    // arrays. Each empty name followed by 0x09 ends one level: first the object, then the array.
    std::string data = "\x08" + be(3, 4);
    data += amf_string("duration") + amf_number(30);
    data += amf_string("filesize") + amf_number(123456);
    data += amf_string("keyframes") + "\x03";
    data += amf_string("filepositions") + amf_array(positions);
    data += amf_string("times") + amf_array(times);
    data += amf_string("") + "\x09";
    data += amf_string("") + "\x09";
    // Script data opens with a string value (marker 0x02) naming the event, followed by its data.
    return "\x02" + amf_string("onMetaData") + data;
}

std::string flv(const std::vector<std::string>& tags)
{
    // The signature and version, flags 0x05 (audio and video present), a header size of 9, and the
    // zero previous-tag size that comes before the first tag.
    std::string out = std::string("FLV\x01\x05", 5) + be(9, 4) + be(0, 4);
    for (auto& t : tags)
        out += t;
    return out;
}

RefPtr<flvsplitter> Index(MemorySource& memory, bool* ok)
{
    RefPtr<flvsplitter> splitter = MakeRef<flvsplitter>(memory.source());
    splitter->header_retry_us = 1000;
    *ok = splitter->ReadMetadata();
    // BuildIndex runs only after a successful ReadMetadata; ok is written in both cases, so
    // callers can rely on it.
    if (*ok)
        splitter->BuildIndex();
    return splitter;
}

TEST(FlvSplitter, FindsKeyframeBeforeTime)
{
    MemorySource memory;
    // A video keyframe tag follows the script tag. The "script only" case below shows that
    // ReadMetadata fails without a tag after the metadata.
    memory.bytes = flv({tag(18, metadata({100, 5000, 9000}, {0, 10, 20})), tag(9, "\x17\x00")});
    bool ok = false;
    auto splitter = Index(memory, &ok);
    ASSERT_TRUE(ok);
    // A single open and close covers both ReadMetadata and BuildIndex.
    EXPECT_EQ(memory.opens, 1);
    EXPECT_EQ(memory.closes, 1);
    ASSERT_EQ(splitter->keyframes().size(), 3u);
    EXPECT_DOUBLE_EQ(splitter->GetDuration(), 30);
    EXPECT_DOUBLE_EQ(splitter->GetFileSize(), 123456);

    // Times in the metadata are seconds, {0, 10, 20}, and ms is milliseconds. For example, 15000
    // ms is 15 s, which falls after the 10 s keyframe, so its position 5000 is returned.
    struct Case { float ms; int64_t position; bool found; };
    const Case cases[] = {
        {15000, 5000, true},   // between the second and third keyframe
        {25000, 9000, false},  // past the last keyframe: last position, false
        {5000, 100, true},
        {10000, 5000, true},   // exactly on a keyframe
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.ms);
        int64_t position = -1;
        EXPECT_EQ(splitter->FindKeyframe(c.ms, &position), c.found);
        EXPECT_EQ(position, c.position);
    }
}

TEST(FlvSplitter, TimeBeforeFirstKeyframeGivesFirst)
{
    MemorySource memory;
    memory.bytes = flv({tag(18, metadata({700, 900}, {2, 4})), tag(8, "\xaf\x01")});
    bool ok = false;
    auto splitter = Index(memory, &ok);
    ASSERT_TRUE(ok);
    int64_t position = -1;
    // 500 ms comes before the first keyframe at 2 s, yet the call still succeeds and gives the
    // first position rather than failing.
    EXPECT_TRUE(splitter->FindKeyframe(500, &position));
    EXPECT_EQ(position, 700);
}

TEST(FlvSplitter, ScansPastAudioToLaterScriptTag)
{
    MemorySource memory;
    // Two audio tags come before the script tag, so the reader must scan past them instead of
    // taking the first tag as metadata.
    memory.bytes = flv({tag(8, "\xaf\x01\x02"), tag(8, "\xaf\x01"), tag(18, metadata({1, 2, 3}, {0, 1, 2}))});
    bool ok = false;
    auto splitter = Index(memory, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(splitter->keyframes().size(), 3u);
}

TEST(FlvSplitter, RejectsBadInput)
{
    struct Case { const char* what; std::string bytes; bool ok; };
    // 5000 strict arrays, each declaring one element that is the next array, with nothing closing
    // them.
    std::string deep = "\x02" + amf_string("onMetaData");
    for (int i = 0; i < 5000; i++)
        deep += "\x0a" + be(1, 4);  // strict arrays nested without end
    const Case cases[] = {
        {"not flv", "MP4 something that is not an FLV header", false},
        {"empty", "", false},
        {"truncated tag", flv({}).substr(0, 11), false},
        {"script only", flv({tag(18, metadata({1}, {0}))}), false},
        // The tags are all there; the unusable value just leaves no index.
        {"huge strict array count", flv({tag(18, "\x02" + amf_string("onMetaData") + "\x0a" + be(0xffffffff, 4)), tag(9, "\x17")}), true},
        {"nesting without end", flv({tag(18, deep), tag(9, "\x17")}), true},
        {"tag size past end", flv({}) + std::string("\x12\xff\xff\xff", 4) + std::string(7, '\0'), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource memory;
        memory.bytes = c.bytes;
        // Starting at the opposite of the expected result means the check can only pass on the
        // value Index writes.
        bool ok = !c.ok;
        auto splitter = Index(memory, &ok);
        EXPECT_EQ(ok, c.ok);
        // Whether ReadMetadata succeeded or not, none of these inputs may leave an index that
        // FindKeyframe can use.
        EXPECT_TRUE(splitter->keyframes().empty());
        int64_t position = -1;
        EXPECT_FALSE(splitter->FindKeyframe(1000, &position));
    }
}

TEST(FlvSplitter, IndexesGeneratedFlv)
{
    std::string path = TestMediaFlv(4);
    ASSERT_FALSE(path.empty());
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    MemorySource memory;
    char buffer[65536];
    size_t n;
    // The whole generated file is loaded, so every position the splitter reports can be checked
    // against the bytes.
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        memory.bytes.append(buffer, n);
    fclose(file);

    bool ok = false;
    auto splitter = Index(memory, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(splitter->keyframes().size(), 4u);
    EXPECT_NEAR(splitter->GetDuration(), 4, 0.2);
    int64_t position = 0;
    EXPECT_TRUE(splitter->FindKeyframe(2500, &position));
    // The position is a video tag that starts with a keyframe.
    ASSERT_LT(size_t(position) + 12, memory.bytes.size());
    // Byte 0 of a tag is its type (9 is video), and byte 11 is the first body byte, whose upper
    // four bits hold the frame type (1 is a keyframe).
    EXPECT_EQ(memory.bytes[position], 9);
    EXPECT_EQ((uint8_t(memory.bytes[position + 11]) >> 4), 1);
    // The configuration tags are kept whole, as the file has them after its
    // script tag: the video's (AVC, packet type 0) and the sound's (AAC, 0).
    const std::string& config = splitter->config_tags();
    ASSERT_GT(config.size(), 30u);
    // find() shows the configuration tags were copied verbatim from a contiguous run of the file.
    size_t after = memory.bytes.find(config);
    EXPECT_NE(after, std::string::npos);
    EXPECT_EQ(config[0], 9);
    // Body byte 0x17 marks an AVC keyframe, and the next byte is the AVC packet type, where 0
    // marks the sequence header.
    EXPECT_EQ(uint8_t(config[11]), 0x17);
    EXPECT_EQ(config[12], 0);
}

}  // namespace
