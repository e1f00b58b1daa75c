/*
 * Tests the subtitle reader's pure functions without playing anything. subtitle_split_lines turns
 * bytes into lines, subtitle_detect_format picks a format from those lines, subtitle_parse fills
 * SubtitleEntry records with microsecond times and raw text, and subtitle_display_text strips
 * markup for showing. Parse chains the first three in that order, because parsing needs the
 * detected format. subtitle_load_file does the same from a path and returns false both for a
 * missing file and for a format that is detected but has no parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pipeline/subtitle_reader.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds a path under tests/data/subtitles in the source tree named by VEXA_SOURCE_DIR.
std::string Data(const std::string& name) { return std::string(VEXA_SOURCE_DIR) + "/tests/data/subtitles/" + name; }

// The detected format is also written through format, so callers can check it alongside the
// entries.
std::vector<SubtitleEntry> Parse(const std::string& bytes, int* format)
{
    auto lines = subtitle_split_lines(bytes);
    *format = subtitle_detect_format(lines);
    std::vector<SubtitleEntry> entries;
    subtitle_parse(*format, lines, &entries);
    return entries;
}

TEST(SubtitleReader, DetectsFormats)
{
    struct Case { const char* what; std::string bytes; int format; };
    // Detection alone: it must see past a byte-order mark and CRLF line ends, and a lone Dialogue
    // line counts as ASS even without a script header.
    const Case cases[] = {
        {"subrip with BOM", "\xEF\xBB\xBF" "1\r\n00:00:01,500 --> 00:00:03,000\r\nHello\r\n", SUB_SUBRIP},
        {"subrip dot", "1\n00:00:01.5 --> 00:00:03.0\nHi\n", SUB_SUBRIP_DOT},
        {"subviewer", "[INFORMATION]\n[TITLE]x\n00:00:01.00,00:00:02.00\nA[br]B\n", SUB_SUBVIEWER},
        {"ssa1", "!: This is a Sub Station Alpha v1 script.\n", SUB_SSA1},
        {"ass", "[Script Info]\nScriptType: v4.00+\n", SUB_ASS},
        {"ssa4", "[Script Info]\nScriptType: v4.00\n", SUB_SSA2_4},
        {"bare dialogue", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n", SUB_ASS},
        {"microdvd", "{10}{20}Hello\n", SUB_MICRODVD},
        {"sami", "<SAMI>\n", SUB_SAMI},
        {"nothing", "just some words\nand more\n", SUB_UNKNOWN},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(subtitle_detect_format(subtitle_split_lines(c.bytes)), c.format);
    }
    // Being recognised is not the same as being supported: MicroDVD is detected but refused.
    EXPECT_FALSE(subtitle_format_supported(SUB_MICRODVD));
    EXPECT_TRUE(subtitle_format_supported(SUB_SUBVIEWER));
    EXPECT_STREQ(subtitle_format_info(SUB_SSA2_4).display_name, "SSA-2/3/4");
}

TEST(SubtitleReader, ParsesTimesAndText)
{
    int format = 0;
    auto srt = Parse("1\n00:00:01,500 --> 00:00:03,000\nLine one\nLine two\n\n2\n00:00:05,000 --> 00:00:04,000\nbackwards\n\n"
                     "3\n00:00:06,000 --> 00:00:07,250\n<b>bold</b> {\\i1}it\n",
                     &format);
    ASSERT_EQ(format, SUB_SUBRIP);
    // The second entry runs from 5 s back to 4 s, so it is dropped and only two remain.
    ASSERT_EQ(srt.size(), 2u);  // the entry that ends before it starts is dropped
    EXPECT_EQ(srt[0].start_us, 1500000);
    EXPECT_EQ(srt[0].end_us, 3000000);
    EXPECT_EQ(srt[0].text, "Line one\nLine two");
    // false strips both the angle-bracket tag and the brace override block, leaving "bold it".
    EXPECT_EQ(subtitle_display_text(srt[1].text, false), "bold it");

    // In the dot variant the fourth number always counts as milliseconds.
    auto dot = Parse("00:00:01.5 --> 00:00:03.0\nx\n", &format);
    ASSERT_EQ(dot.size(), 1u);
    // 01.5 reads as 1 s plus 5 ms, giving 1005000 µs rather than 1500000.
    EXPECT_EQ(dot[0].start_us, 1005000);

    auto sub = Parse("[INFORMATION]\n00:00:01.00,00:00:02.50\nfirst[br]second\n", &format);
    ASSERT_EQ(format, SUB_SUBVIEWER);
    ASSERT_EQ(sub.size(), 1u);
    // The SubViewer fraction is read the same way: 02.50 gives 2 s plus 50 ms = 2050000 µs; [br]
    // becomes a newline.
    EXPECT_EQ(sub[0].end_us, 2050000);
    EXPECT_EQ(sub[0].text, "first\nsecond");
}

TEST(SubtitleReader, ParsesSsaFilesSortedWithEventText)
{
    struct Case { const char* file; int format; size_t entries; int64_t first_start_us; const char* shown; };
    // A .ssa file whose header says v4+ is detected as ASS, and entries must come out sorted by
    // start time.
    const Case cases[] = {
        {"astisub_example_ssa_v4.ssa", SUB_SSA2_4, 6, 99000000, "(deep rumbling)"},
        {"astisub_ass_v4plus_in_dot_ssa.ssa", SUB_ASS, 6, 99000000, "(deep rumbling)"},
        {"pysubs2_simple.ssa", SUB_SSA2_4, 2, 0, "An, example, subtitle."},
        {"pysubs2_aegisub_attached_images_bom.ass", SUB_ASS, 1, 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        int format = 0;
        std::vector<SubtitleEntry> entries;
        EXPECT_TRUE(subtitle_load_file(Data(c.file).c_str(), &format, &entries));
        EXPECT_EQ(format, c.format);
        ASSERT_EQ(entries.size(), c.entries);
        EXPECT_EQ(entries[0].start_us, c.first_start_us);
        // The stored text keeps the event's leading fields (see entries[1] below); true drops them
        // for display.
        EXPECT_EQ(subtitle_display_text(entries[0].text, true), c.shown);
        for (size_t i = 1; i < entries.size(); i++)
            EXPECT_LE(entries[i - 1].start_us, entries[i].start_us);
    }
    int format = 0;
    std::vector<SubtitleEntry> entries;
    ASSERT_TRUE(subtitle_load_file(Data("astisub_example_ssa_v4.ssa").c_str(), &format, &entries));
    EXPECT_EQ(entries[1].text.substr(0, 4), "1,0,");
    EXPECT_EQ(subtitle_display_text(entries[1].text, true), "MAN:\nHow did we end up here?");
}

TEST(SubtitleReader, ReadsRealSubripFiles)
{
    int format = 0;
    std::vector<SubtitleEntry> entries;
    // Byte-order mark, bare CR line ends and dot milliseconds.
    ASSERT_TRUE(subtitle_load_file(Data("astisub_bom_bare_cr_dot_ms.srt").c_str(), &format, &entries));
    EXPECT_EQ(format, SUB_SUBRIP_DOT);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].end_us, 3766000);
    EXPECT_EQ(entries[0].text, "Did one of the last stories strike you as\nmore interesting than the other?");

    ASSERT_TRUE(subtitle_load_file(Data("astisub_styled.srt").c_str(), &format, &entries));
    EXPECT_EQ(format, SUB_SUBRIP);
    EXPECT_EQ(entries.size(), 10u);
    EXPECT_EQ(subtitle_display_text(entries[0].text, false), "[instrumental music]");

    // MicroDVD is recognised but has no parser: nothing is shown.
    EXPECT_FALSE(subtitle_load_file(Data("pysubs2_microdvd_pipes.sub").c_str(), &format, &entries));
    EXPECT_EQ(format, SUB_MICRODVD);
    // A missing path also returns false.
    EXPECT_FALSE(subtitle_load_file("/nonexistent/file.srt", &format, &entries));
}

TEST(SubtitleReader, HostileLinesStayBounded)
{
    // A dialogue line with a 1 MiB text field, then one made only of 5000 commas: just the first
    // yields an entry, and its text is capped near SUBTITLE_MAX_LINE_BYTES.
    std::string huge = "Dialogue: 0,0:00:01.00,0:00:02.00," + std::string(1 << 20, 'x') + "\n";
    int format = 0;
    auto entries = Parse("ScriptType: v4.00+\n" + huge + "Dialogue: " + std::string(5000, ',') + "\n", &format);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_LE(entries[0].text.size(), SUBTITLE_MAX_LINE_BYTES + 16);

    // Unterminated override blocks are left as text rather than eating the rest.
    EXPECT_EQ(subtitle_display_text("a {b", false), "a {b");
    // With SSA fields expected, a line that has leading fields but no text shows nothing.
    EXPECT_EQ(subtitle_display_text("1,0,Default", true), "");

    std::string text;
    int64_t start = 0, end = 0;
    bool has_times = false;
    const char packet[] = "Dialogue: 0,0:00:01.50,0:00:02.00,Default,,0,0,0,,Hi";
    // From a full Dialogue line, the times are parsed out (1.50 s = 1500000 µs) and the stored
    // text becomes the given 7 followed by the fields after the two times.
    ASSERT_TRUE(subtitle_ssa_packet_text(packet, sizeof(packet) - 1, 7, &text, &start, &end, &has_times));
    EXPECT_TRUE(has_times);
    EXPECT_EQ(start, 1500000);
    EXPECT_EQ(text, "7,0,Default,,0,0,0,,Hi");
    // A packet already in the short form, with no Dialogue prefix or times, sets has_times false,
    // and its text still displays.
    ASSERT_TRUE(subtitle_ssa_packet_text("3,0,Default,,0,0,0,,Yo", 22, 0, &text, &start, &end, &has_times));
    EXPECT_FALSE(has_times);
    EXPECT_EQ(subtitle_display_text(text, true), "Yo");
}

}  // namespace
