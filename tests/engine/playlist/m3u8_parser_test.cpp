/*
 * Tests CM3U8Parser, which reads an HLS playlist from a file path into segments, keys,
 * initialisation sections and variants. It also tests the text helpers around the parser
 * (ResolveUrl, ReadLine, IsM3U8Content and playlist_safe_file_name) and playlist_choose_variant.
 * Most tests write text to a temporary file through ParseText and read the results back through
 * GetSegment, GetVariant and similar getters, which report false or null for indexes out of range.
 * Later tests cover methods that write back to the file (SetHttpRange, SetRedirectUrl and
 * ExportLocal) and the merging of a reloaded live window with AppendNewer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/playlist/m3u8_parser.h"
#include "engine/playlist/playlist_text.h"
#include "tests/support/temp_dir.h"

namespace {

// Fixture playlists are read in place from the source tree's tests/data/hls folder.
std::string DataFile(const char* name) { return std::string(VEXA_SOURCE_DIR) + "/tests/data/hls/" + name; }

// Every call overwrites the same list.m3u8, so a parser kept from an earlier call still holds its
// own parsed state after the file changes. The ok pointer may be null.
RefPtr<CM3U8Parser> ParseText(const TempDir& dir, const std::string& text, bool* ok = nullptr)
{
    std::string path = dir.file("list.m3u8");
    WriteFileBytes(path, text);
    auto parser = MakeRef<CM3U8Parser>();
    bool parsed = parser->Parse(path.c_str());
    if (ok)
        *ok = parsed;
    return parser;
}

TEST(M3U8Parser, MillisecondsAndRunningTotals)
{
    TempDir dir;
    std::string text = "#EXTM3U\n";
    // EXT-KAVO-OPTS gives each part a size of 1000, which feeds GetTotalSize and the running
    // offsets.
    for (int i = 0; i < 10; i++)
        text += "#EXTINF:9.97,\n#EXT-KAVO-OPTS:1000\nseg" + std::to_string(i) + ".ts\n";
    bool ok = false;
    auto parser = ParseText(dir, text, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(parser->GetSegmentCount(), 10);
    // 9.97 s becomes 9970 ms per part, so ten parts give 99700 ms.
    EXPECT_EQ(parser->GetTotalDuration(), 99700);
    EXPECT_EQ(parser->GetTotalSize(), 10000);
    SegmentInfo info;
    ASSERT_TRUE(parser->GetSegment(3, &info));
    EXPECT_STREQ(info.uri, "seg3.ts");
    EXPECT_EQ(info.duration_ms, 9970);
    // Start and offset are running totals over the parts before: 3 × 9970 = 29910 ms and 3 × 1000
    // = 3000 bytes.
    EXPECT_EQ(info.start_ms, 29910);
    EXPECT_EQ(info.size, 1000);
    EXPECT_EQ(info.offset, 3000);
    EXPECT_FALSE(info.flag);
    // Indexes are bounds-checked at both ends, so 10 (one past the end) and -1 both fail.
    EXPECT_FALSE(parser->GetSegment(10, &info));
    EXPECT_FALSE(parser->GetSegment(-1, &info));
}

TEST(M3U8Parser, ByteRanges)
{
    TempDir dir;
    auto parser = ParseText(dir,
                            "#EXTM3U\n"
                            "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@376\nall.ts\n"
                            "#EXTINF:2,\n#EXT-X-BYTERANGE:500\nall.ts\n"      // follows the last range
                            "#EXTINF:2,\n#EXT-X-BYTERANGE:700\nother.ts\n"    // nothing to follow: from 0
                            "#EXTINF:2,\nwhole.ts\n"                          // no range
                            "#EXTINF:2,\n#EXT-X-BYTERANGE:0@5\nall.ts\n"      // empty: no range
                            "#EXTINF:2,\n#EXT-X-BYTERANGE:x\nall.ts\n");
    struct Expected {
        int64_t start, length;
    };
    // A range without an offset continues from the end of the previous range in the same file: 376
    // + 1000 = 1376. Another file starts at 0. A zero length or an unparsable value leaves no
    // range at all.
    const Expected kExpected[] = {{376, 1000}, {1376, 500}, {0, 700}, {0, 0}, {0, 0}, {0, 0}};
    ASSERT_EQ(parser->GetSegmentCount(), 6);
    for (int i = 0; i < 6; i++) {
        SegmentInfo info;
        ASSERT_TRUE(parser->GetSegment(i, &info));
        EXPECT_EQ(info.range_start, kExpected[i].start) << i;
        EXPECT_EQ(info.range_length, kExpected[i].length) << i;
    }
}

TEST(M3U8Parser, Keys)
{
    TempDir dir;
    auto parser = ParseText(dir,
                            "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:258\n"
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"k?a=1,b=2\",IV=0x000102030405060708090A0B0C0D0E0F\n"
                            "#EXTINF:2,\na.ts\n"
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"other.key\"\n"
                            "#EXTINF:2,\nb.ts\n"
                            "#EXT-X-KEY:METHOD=NONE\n"
                            "#EXTINF:2,\nc.ts\n"
                            "#EXT-X-KEY:IV=0x0000000000000000000000000000000F,URI=\"k?a=1,b=2\",METHOD=AES-128\n"
                            "#EXTINF:2,\nd.ts\n");
    ASSERT_EQ(parser->GetSegmentCount(), 4);
    ASSERT_EQ(parser->GetKeyCount(), 2);
    // The commas inside the quoted URI are not taken as attribute separators.
    EXPECT_STREQ(parser->GetKeyUri(0), "k?a=1,b=2");
    EXPECT_STREQ(parser->GetKeyUri(1), "other.key");
    // A key index past the end gives null.
    EXPECT_EQ(parser->GetKeyUri(2), nullptr);
    SegmentInfo info[4];
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(parser->GetSegment(i, &info[i]));
    EXPECT_EQ(info[0].key_number, 0);
    EXPECT_EQ(info[0].key_iv[0], 0x00);
    EXPECT_EQ(info[0].key_iv[15], 0x0F);
    // No IV: the part's sequence number (258 + 1), big-endian.
    EXPECT_EQ(info[1].key_number, 1);
    // 259 is 0x0103, which fills the last two bytes of the IV.
    EXPECT_EQ(info[1].key_iv[14], 0x01);
    EXPECT_EQ(info[1].key_iv[15], 0x03);
    // METHOD=NONE leaves its parts unencrypted, shown as key -1.
    EXPECT_EQ(info[2].key_number, -1);
    // The attributes are in a different order but the URI is the same as key 0's, and the key
    // count stays at 2.
    EXPECT_EQ(info[3].key_number, 0);
    EXPECT_EQ(info[3].key_iv[15], 0x0F);

    // What cannot be decrypted refuses the playlist.
    for (const char* tag : {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"", "#EXT-X-KEY:METHOD=AES-256,URI=\"k\"",
                            "#EXT-X-KEY:METHOD=AES-128", "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x12"}) {
        // The cases are SAMPLE-AES, AES-256, AES-128 without a URI, and an IV of one byte instead
        // of sixteen.
        bool ok = true;
        ParseText(dir, std::string("#EXTM3U\n") + tag + "\n#EXTINF:2,\na.ts\n", &ok);
        EXPECT_FALSE(ok) << tag;
    }
}

TEST(M3U8Parser, ExtinfValuesToTheMillisecond)
{
    // What packagers write: ffmpeg's 6.006 for 29.97 fps, 3.84 for audio
    // frames of 1024 samples, more decimals than a millisecond, and whole
    // seconds as before.
    struct Case {
        const char* value;
        int64_t ms;
    };
    // Digits beyond the millisecond are cut, not rounded: 1.23456 gives 1234. Negative and
    // unparsable values give 0. A leading space, a missing comma, ".5" and "7." are all accepted.
    const Case kCases[] = {
        {"6.006,", 6006}, {"3.84,", 3840},   {"10,", 10000},   {"10", 10000}, {" 2.5,title", 2500},
        {"4.00000,", 4000}, {"1.23456,", 1234}, {"0.04,", 40},  {"-1,", 0},    {"-0.5,", 0},
        {"x,", 0},        {".5,", 500},     {"7.,", 7000},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        bool ok = false;
        auto parser = ParseText(dir, std::string("#EXTM3U\n#EXTINF:") + c.value + "\na.ts\n", &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(parser->GetTotalDuration(), c.ms);
    }
    // A 60 s stream of 3.84 s parts lasts 60 s, not 15 x 3 s.
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 15; i++)
        text += "#EXTINF:3.84,\np" + std::to_string(i) + ".aac\n";
    text += "#EXTINF:2.4,\nlast.aac\n#EXT-X-ENDLIST\n";
    // 15 × 3840 + 2400 = 60000 ms. Dropping the fractions would give 15 × 3000 + 2000 = 47000 ms.
    EXPECT_EQ(ParseText(dir, text)->GetTotalDuration(), 60000);
}

TEST(M3U8Parser, RealWorldExtinfValues)
{
    // "#EXTINF:10" without comma, garbage, 9.7, a doubled EXTINF and a URI
    // without EXTINF at the end (no entry).
    auto parser = MakeRef<CM3U8Parser>();
    // The counts come from the fixture's contents: each EXTINF that has a URI becomes one entry.
    ASSERT_TRUE(parser->Parse(DataFile("vjs_extinf.m3u8").c_str()));
    EXPECT_EQ(parser->GetSegmentCount(), 16);
    EXPECT_EQ(parser->GetTotalDuration(), 144700);
    SegmentInfo info;
    ASSERT_TRUE(parser->GetSegment(1, &info));
    EXPECT_EQ(info.duration_ms, 0);
    ASSERT_TRUE(parser->GetSegment(3, &info));
    EXPECT_EQ(info.duration_ms, 9700);
    EXPECT_TRUE(parser->GetEndList());
    // The target duration is kept in whole seconds.
    EXPECT_EQ(parser->GetTargetDuration(), 10);
}

TEST(M3U8Parser, NegativeDurationsCountAsNone)
{
    // "-1" is how some live encoders write an unknown length: it must not
    // take time off the entries before it.
    TempDir dir;
    bool ok = false;
    auto parser = ParseText(dir, "#EXTM3U\n#EXTINF:10,\na.ts\n#EXTINF:-1,\nb.ts\n#EXTINF:4,\nc.ts\n", &ok);
    ASSERT_TRUE(ok);
    SegmentInfo info;
    ASSERT_TRUE(parser->GetSegment(1, &info));
    EXPECT_EQ(info.duration_ms, 0);
    ASSERT_TRUE(parser->GetSegment(2, &info));
    // The -1 entry counts as 0 ms, so c still starts at 10 s and the total is 10 + 0 + 4 seconds.
    EXPECT_EQ(info.start_ms, 10000);
    EXPECT_EQ(parser->GetTotalDuration(), 14000);
}

TEST(M3U8Parser, HeaderLineAndBlankLines)
{
    TempDir dir;
    struct Case {
        const char* text;
        bool ok;
        int count;
    };
    // The cases show that a trailing space after the header is allowed, but a byte-order mark or a
    // longer tag such as #EXTM3UX is not. Blank and whitespace-only lines are skipped, CRLF
    // endings and a missing final newline are accepted, and a list with no EXTINF entries, or an
    // empty file, fails.
    const Case kCases[] = {
        {"#EXTM3U \n#EXTINF:4,\na.ts\n", true, 1},
        {"\xEF\xBB\xBF#EXTM3U\n#EXTINF:4,\na.ts\n", false, 0},
        {"#EXTM3U\n\n   \n#EXTINF:4,\n\t\n\na.ts\n\n", true, 1},
        {"#EXTM3U\r\n#EXTINF:4,\r\na.ts\r\n#EXTINF:5,\r\nb.ts", true, 2},
        {"#EXTM3U\nno-extinf.ts\n", false, 0},
        {"", false, 0},
        {"#EXTM3UX\n#EXTINF:4,\na.ts\n", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        auto parser = ParseText(dir, c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(parser->GetSegmentCount(), c.count);
    }
    auto parser = MakeRef<CM3U8Parser>();
    EXPECT_FALSE(parser->Parse(DataFile("derived_bom_grafov_master.m3u8").c_str()));
    // A path that does not exist fails the parse.
    EXPECT_FALSE(parser->Parse(dir.file("missing.m3u8").c_str()));
}

TEST(M3U8Parser, IndentedUrisAndWhitespaceLines)
{
    auto parser = MakeRef<CM3U8Parser>();
    // URIs indented in the fixture come back without their leading whitespace.
    ASSERT_TRUE(parser->Parse(DataFile("vjs_whiteSpace.m3u8").c_str()));
    ASSERT_EQ(parser->GetSegmentCount(), 4);
    SegmentInfo info;
    ASSERT_TRUE(parser->GetSegment(1, &info));
    EXPECT_STREQ(info.uri, "https://example.com/00002.ts");
    ASSERT_TRUE(parser->GetSegment(3, &info));
    EXPECT_STREQ(info.uri, "http://example.com/00004.ts");
}

TEST(M3U8Parser, VariantsWithoutEntries)
{
    auto parser = MakeRef<CM3U8Parser>();
    ASSERT_TRUE(parser->Parse(DataFile("globo_variant_playlist.m3u8").c_str()));
    EXPECT_TRUE(parser->IsVariant());
    EXPECT_EQ(parser->GetSegmentCount(), 0);
    VariantInfo variant;
    ASSERT_TRUE(parser->GetVariant(0, &variant));
    EXPECT_STREQ(variant.uri, "http://example.com/low.m3u8");
    // VariantInfo's bandwidth and one read 0 and 1 here. The stated bandwidth is read through
    // GetVariantAttributes.
    EXPECT_EQ(variant.bandwidth, 0);
    EXPECT_EQ(variant.one, 1);
    ASSERT_TRUE(parser->GetVariant(3, &variant));
    EXPECT_STREQ(variant.uri, "http://example.com/audio-only.m3u8");
    EXPECT_FALSE(parser->GetVariant(4, &variant));
}

TEST(M3U8Parser, KavoTagsAndFlags)
{
    TempDir dir;
    auto parser = ParseText(dir,
                            "#EXTM3U\n#EXT-KAVO-SEEKMODE:VEXAHLV\n#EXT-KAVO-HTTPHEADER: a , b \n"
                            "#EXT-KAVO-HTTPRANGE:TRUE\n#EXT-KAVO-HTTPREDIRECTURL:http://h/x/list.m3u8\n"
                            "#EXTINF:4,\na.flv\n#EXTINF:5,\nb.flv\n");
    EXPECT_STREQ(parser->GetSeekMode(), "VEXAHLV");
    // The header line is split at its comma and each half is trimmed.
    EXPECT_STREQ(parser->GetHeader1(), "a");
    EXPECT_STREQ(parser->GetHeader2(), "b");
    EXPECT_TRUE(parser->GetHttpRange());
    EXPECT_STREQ(parser->GetRedirectUrl(), "http://h/x/list.m3u8");
    SegmentInfo info;
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(parser->GetSegment(i, &info));
        // With the VEXAHLV seek mode, every part is flagged, not just those after a discontinuity.
        EXPECT_TRUE(info.flag);
    }

    parser = ParseText(dir, "#EXTM3U\n#EXT-KAVO-HTTPHEADER:  ,only-second\n#EXTINF:4,\na.ts\n"
                            "#EXT-X-DISCONTINUITY\n#EXTINF:4,\nb.ts\n#EXTINF:4,\nc.ts\n");
    // A half that is empty after trimming is reported as null.
    EXPECT_EQ(parser->GetHeader1(), nullptr);
    EXPECT_STREQ(parser->GetHeader2(), "only-second");
    EXPECT_FALSE(parser->GetHttpRange());
    bool flags[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(parser->GetSegment(i, &info));
        flags[i] = info.flag;
    }
    // Without that seek mode, EXT-X-DISCONTINUITY flags only the part right after it.
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(flags[1]);
    EXPECT_FALSE(flags[2]);
}

TEST(M3U8Parser, AppendedTagsSurviveReparse)
{
    TempDir dir;
    std::string path = dir.file("list.m3u8");
    WriteFileBytes(path, "#EXTM3U\n#EXTINF:4,\na.ts\n");
    auto parser = MakeRef<CM3U8Parser>();
    // Both setters take the playlist's path and write their value into the file, as the fresh
    // parser below shows.
    parser->SetHttpRange(path.c_str(), true);
    parser->SetRedirectUrl(path.c_str(), "http://h/final/list.m3u8");
    EXPECT_STREQ(parser->GetRedirectUrl(), "http://h/final/list.m3u8");
    auto again = MakeRef<CM3U8Parser>();
    // The written tags do not add or change entries.
    ASSERT_TRUE(again->Parse(path.c_str()));
    EXPECT_TRUE(again->GetHttpRange());
    EXPECT_STREQ(again->GetRedirectUrl(), "http://h/final/list.m3u8");
    EXPECT_EQ(again->GetSegmentCount(), 1);
}

TEST(M3U8Parser, ExportLocalNamesLocalSegments)
{
    TempDir dir;
    auto parser = ParseText(dir, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:9.5,title\nhttp://h/a.ts\n"
                                 "#EXTINF:10,\nb.ts\n\n#EXTINF:3,\nc.ts\n#EXT-X-ENDLIST\n");
    std::string out = dir.file("local.m3u8");
    // The export uses CRLF line endings, renames parts by index (0.ts, 1.ts, ...), writes
    // fractional durations with three decimals and whole ones without, and drops titles and blank
    // lines.
    ASSERT_TRUE(parser->ExportLocal(out.c_str(), nullptr));
    EXPECT_EQ(ReadFileBytes(out), "#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\n#EXTINF:9.500,\r\n0.ts\r\n#EXTINF:10,\r\n1.ts\r\n"
                                  "#EXTINF:3,\r\n2.ts\r\n#EXTINF:1,\r\n3.ts\r\n#EXT-X-ENDLIST\r\n");
    // When a path is given, each part name is prefixed with that path's folder.
    ASSERT_TRUE(parser->ExportLocal(out.c_str(), "/data/job/list.m3u8"));
    std::string text = ReadFileBytes(out);
    EXPECT_NE(text.find("/data/job/0.ts\r\n"), std::string::npos);
    EXPECT_NE(text.find("/data/job/3.ts\r\n#EXT-X-ENDLIST"), std::string::npos);
}

TEST(PlaylistText, ResolveUrl)
{
    struct Case {
        const char* base;
        const char* ref;
        const char* expected;
    };
    // A relative reference replaces the base's last path segment. ".." stops at the host, but on a
    // relative base the extra ".." are kept. A query or fragment on the base is ignored even when
    // it contains slashes, while "?" in a local path is part of the path. "//" keeps the base's
    // scheme.
    const Case kCases[] = {
        {"http://h/a/b/list.m3u8", "seg1.ts", "http://h/a/b/seg1.ts"},
        {"http://h/a/b/list.m3u8", "../c/x.ts", "http://h/a/c/x.ts"},
        {"http://h/a/b/list.m3u8", "/p/x.ts", "http://h/p/x.ts"},
        {"http://h:8080/a/list.m3u8", "/p/x.ts", "http://h:8080/p/x.ts"},
        {"../../l.m3u8", "../x", "../../../x"},
        {"", "seg.ts", "seg.ts"},
        {"http://h/a/list.m3u8", "http://other/x.ts", "http://other/x.ts"},
        {"/local/dir/1.m3u8", "/abs/x.ts", "/abs/x.ts"},
        {"/local/dir/1.m3u8", "x.ts", "/local/dir/x.ts"},
        {"list.m3u8", "x.ts", "x.ts"},
        {"http://h/list.m3u8", "../../../x.ts", "http://h/x.ts"},
        {"http://h/a/list.m3u8?q=1/2", "x.ts", "http://h/a/x.ts"},
        {"https://cdn/v/index.m3u8?sig=ab/cd==", "seg0.ts", "https://cdn/v/seg0.ts"},
        {"https://cdn/v/index.m3u8?sig=ab/cd==", "../w/seg0.ts", "https://cdn/w/seg0.ts"},
        {"https://cdn/v/index.m3u8?sig=ab/cd==", "/root.ts", "https://cdn/root.ts"},
        {"http://h/a/list.m3u8#t=a/b", "x.ts", "http://h/a/x.ts"},
        {"http://h?x=/y", "x.ts", "http://h/x.ts"},
        {"/local/my ?dir/1.m3u8", "x.ts", "/local/my ?dir/x.ts"},
        {"https://h/a/list.m3u8", "//cdn/x.ts", "https://cdn/x.ts"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        EXPECT_EQ(ResolveUrl(c.base, c.ref), c.expected);
    }
}

TEST(PlaylistText, ReadLineCutsLongLinesAndSniffsM3U8)
{
    TempDir dir;
    std::string path = dir.file("lines.txt");
    WriteFileBytes(path, std::string(3000, 'x') + "\nshort \t\r\n\n   \nlast");
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    LineReader reader;
    char buf[100];
    std::vector<std::string> lines;
    int n;
    // The loop ends on a return of 0 or less, so blank lines come back as "#" rather than empty,
    // letting reading continue past them.
    while ((n = ReadLine(&reader, fd, buf, sizeof(buf))) > 0)
        lines.emplace_back(buf, size_t(n));
    close(fd);
    ASSERT_EQ(lines.size(), 5u);
    // With a 100-byte buffer, 99 characters of the long line are kept and the rest is discarded,
    // so the next line read is "short".
    EXPECT_EQ(lines[0], std::string(99, 'x'));
    // Trailing spaces, tabs and the carriage return are trimmed.
    EXPECT_EQ(lines[1], "short");
    EXPECT_EQ(lines[2], "#");
    EXPECT_EQ(lines[3], "#");
    EXPECT_EQ(lines[4], "last");

    std::string m3u8 = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n";
    // The full text is 44 bytes.
    EXPECT_TRUE(IsM3U8Content(m3u8.data(), m3u8.size()));
    EXPECT_FALSE(IsM3U8Content(m3u8.data(), 31));
    EXPECT_FALSE(IsM3U8Content("FLV\x01\x05", 5));
}

TEST(PlaylistText, SafeFileNamesStayInTheFolder)
{
    const char* kNames[] = {"../../evil.m3u8", "/etc/passwd", "..", ".", "", "a/b/c.m3u8", "x\\..\\y"};
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        std::string safe = playlist_safe_file_name(name);
        // Traversal names, absolute paths, "." and the empty name all map to a plain, non-empty
        // name inside the folder.
        EXPECT_FALSE(safe.empty());
        EXPECT_EQ(safe.find('/'), std::string::npos);
        EXPECT_NE(safe, "..");
        EXPECT_NE(safe[0], '.');
    }
    // A name that is already plain is returned unchanged.
    EXPECT_EQ(playlist_safe_file_name("low.m3u8"), "low.m3u8");
}

}  // namespace

namespace {

TEST(M3U8Parser, InitialisationSections)
{
    TempDir dir;
    auto parser = ParseText(dir,
                            "#EXTM3U\n"
                            "#EXT-X-MAP:URI=\"init.mp4\"\n"
                            "#EXTINF:2,\na.m4s\n"
                            "#EXTINF:2,\nb.m4s\n"
                            "#EXT-X-MAP:URI=\"all.mp4\",BYTERANGE=\"808@0\"\n"
                            "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@808\nall.mp4\n"
                            "#EXT-X-MAP:URI=\"init.mp4\"\n"
                            "#EXTINF:2,\nc.m4s\n"
                            "#EXT-X-MAP:BYTERANGE=\"10@0\"\n"  // no address: no section
                            "#EXTINF:2,\nd.ts\n");
    ASSERT_EQ(parser->GetSegmentCount(), 5);
    // The second init.mp4 map reuses section 0, and a map without a URI adds no section, so only
    // two sections are counted.
    ASSERT_EQ(parser->GetMapCount(), 2);
    MapInfo map;
    ASSERT_TRUE(parser->GetMap(1, &map));
    EXPECT_STREQ(map.uri, "all.mp4");
    EXPECT_EQ(map.range_start, 0);
    EXPECT_EQ(map.range_length, 808);
    EXPECT_FALSE(parser->GetMap(2, &map));
    // A part after another section than its predecessor's starts a stream.
    struct Expected {
        int map;
        bool flag;
    };
    // The d.ts part has no section (-1), which differs from c's section 0, so d.ts is flagged too.
    const Expected kExpected[] = {{0, false}, {0, false}, {1, true}, {0, true}, {-1, true}};
    for (int i = 0; i < 5; i++) {
        SegmentInfo info;
        ASSERT_TRUE(parser->GetSegment(i, &info));
        EXPECT_EQ(info.map_number, kExpected[i].map) << i;
        EXPECT_EQ(info.flag, kExpected[i].flag) << i;
    }
}

TEST(M3U8Parser, VariantAttributesAndChoice)
{
    TempDir dir;
    auto parser = ParseText(dir,
                            "#EXTM3U\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\","
                            "AUDIO=\"aac\"\nmid.m3u8\n"
                            "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframes.m3u8\"\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=400000.0,RESOLUTION=320x180\nlow.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080\nhigh.m3u8\n"
                            "#EXT-X-STREAM-INF:PROGRAM-ID=1\nunstated.m3u8\n");
    // The I-frame stream line is not counted, which leaves four variants.
    ASSERT_EQ(parser->GetVariantCount(), 4);
    VariantAttributes attributes;
    ASSERT_TRUE(parser->GetVariantAttributes(0, &attributes));
    EXPECT_EQ(attributes.bandwidth, 1280000);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 360);
    // The quoted CODECS value is kept whole, commas and all.
    EXPECT_EQ(attributes.codecs, "avc1.4d401e,mp4a.40.2");
    EXPECT_EQ(attributes.audio, "aac");
    ASSERT_TRUE(parser->GetVariantAttributes(1, &attributes));
    // The fractional value 400000.0 is read as a whole number.
    EXPECT_EQ(attributes.bandwidth, 400000);
    VariantInfo variant;
    ASSERT_TRUE(parser->GetVariant(0, &variant));
    EXPECT_EQ(variant.bandwidth, 0);  // the fixed word stays

    struct Case {
        int max_height;
        int64_t max_bandwidth;
        int chosen;
    };
    // A limit of 0 means no limit. Among the variants that fit, the pick goes to the most lines,
    // then the highest bandwidth; with no limits at all, the first variant wins. A variant that
    // states nothing fits any limit.
    const Case kCases[] = {
        {0, 0, 0},              // no limit: the first
        {1080, 0, 2},           // the best that fits
        {720, 0, 0},            // 360 lines of 1.28 Mbit/s beat unstated 0 bit/s
        {360, 1000000, 1},      // both limits hold
        {100, 0, 3},            // only the unstated one fits
        {0, 100000, 3},
        {0, 6000000, 2},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(playlist_choose_variant(*parser, c.max_height, c.max_bandwidth), c.chosen)
            << c.max_height << " " << c.max_bandwidth;
    auto media = ParseText(dir, "#EXTM3U\n#EXTINF:2,\na.ts\n");
    // A media playlist has no variants to choose from, so the result is -1.
    EXPECT_EQ(playlist_choose_variant(*media, 720, 0), -1);
}

// A reload of a live playlist: its window, from media sequence `first`.
std::string LiveWindow(int first, int last, bool end = false)
{
    // Every part lasts 2.5 s and is named seg<number>.ts, from sequence first to last.
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = first; i <= last; i++)
        text += "#EXTINF:2.5,\nseg" + std::to_string(i) + ".ts\n";
    return text + (end ? "#EXT-X-ENDLIST\n" : "");
}

TEST(M3U8Parser, LiveReloadsAppendWhatIsNew)
{
    TempDir dir;
    WriteFileBytes(dir.file("kept.m3u8"), LiveWindow(10, 12));
    auto kept = MakeRef<CM3U8Parser>();
    ASSERT_TRUE(kept->Parse(dir.file("kept.m3u8").c_str()));
    // A list without EXT-X-ENDLIST or a VOD type is open-ended.
    EXPECT_TRUE(kept->IsOpenEnded());
    const std::string base = "http://host/live/list.m3u8";
    // Absolute URIs are set on the kept parts, so they compare with the appended ones, which are
    // resolved against base.
    for (int i = 0; i < 3; i++)
        kept->SetSegmentUri(i, ("http://host/live/seg" + std::to_string(10 + i) + ".ts").c_str());

    struct Case {
        const char* name;
        int first, last;
        bool end;
        int appended;
        // Media sequence numbers of the appended parts that are flagged.
        std::vector<int> flagged;  // parts appended that start a new stream
    };
    // Only numbers after the last one seen are appended. Skipping numbers, as from 14 to 17, or
    // starting again lower, as at 0, flags the first appended part. A repeat of the same window
    // appends nothing, and ENDLIST closes the list.
    const Case kCases[] = {
        {"unchanged", 10, 12, false, 0, {}},
        {"slid by two", 12, 14, false, 2, {}},
        {"a gap: 15 and 16 slid out unseen", 17, 19, false, 3, {17}},
        {"numbers restarted, parts new", 0, 1, false, 2, {0}},
        {"the same again", 0, 1, false, 0, {}},
        {"ended", 0, 2, true, 1, {}},
    };
    int count = 3;
    std::string added;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto fresh = ParseText(dir, LiveWindow(c.first, c.last, c.end));
        std::string text;
        EXPECT_EQ(kept->AppendNewer(*fresh, base, &text), c.appended);
        added += text;
        for (int i = 0; i < c.appended; i++) {
            SegmentInfo info;
            ASSERT_TRUE(kept->GetSegment(count + i, &info));
            // Appended parts are the window's last ones. For "slid by two", 14 − 2 + 1 = 13, so
            // parts 13 and 14 are appended.
            int number = c.last - c.appended + 1 + i;
            EXPECT_EQ(std::string(info.uri), "http://host/live/seg" + std::to_string(number) + ".ts");
            // Start times continue from the kept total. For example, the part appended after three
            // kept parts starts at 3 × 2500 = 7500 ms.
            EXPECT_EQ(info.start_ms, int64_t(count + i) * 2500);
            bool flagged = std::find(c.flagged.begin(), c.flagged.end(), number) != c.flagged.end();
            EXPECT_EQ(info.flag, flagged) << number;
        }
        count += c.appended;
        EXPECT_EQ(kept->GetSegmentCount(), count);
        EXPECT_EQ(kept->IsOpenEnded(), !c.end);
    }
    // Over all the cases, 3 + 0 + 2 + 3 + 2 + 0 + 1 = 11 parts, which is 27500 ms.
    EXPECT_EQ(kept->GetTotalDuration(), int64_t(count) * 2500);
    // A list typed VOD never grows, ended or not; an event list does.
    EXPECT_FALSE(ParseText(dir, "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2,\na.ts\n")->IsOpenEnded());
    EXPECT_TRUE(ParseText(dir, "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:EVENT\n#EXTINF:2,\na.ts\n")->IsOpenEnded());

    // The lines added make the kept copy read as the list in memory.
    WriteFileBytes(dir.file("kept.m3u8"), ReadFileBytes(dir.file("kept.m3u8")) + added);
    auto reread = MakeRef<CM3U8Parser>();
    ASSERT_TRUE(reread->Parse(dir.file("kept.m3u8").c_str()));
    ASSERT_EQ(reread->GetSegmentCount(), count);
    EXPECT_FALSE(reread->IsOpenEnded());
    for (int i = 3; i < count; i++) {
        SegmentInfo a, b;
        ASSERT_TRUE(kept->GetSegment(i, &a));
        ASSERT_TRUE(reread->GetSegment(i, &b));
        EXPECT_STREQ(a.uri, b.uri) << i;
        EXPECT_EQ(a.duration_ms, b.duration_ms) << i;
        EXPECT_EQ(a.flag, b.flag) << i;
    }
}

}  // namespace
