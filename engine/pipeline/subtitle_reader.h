// The subtitle file reader: format detection and the SubRip, SubViewer and
// SSA parsers that turn a subtitle file into timed text entries.
//
// Everything here works on lines already in memory and is bounded: a file,
// a line and the number of entries have fixed limits, so a hostile file
// cannot make the reader allocate without bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Detected format codes; only the six with a parser are shown.
enum SubtitleFormat : int {
    SUB_UNKNOWN = -1,
    SUB_MICRODVD = 0,
    SUB_SUBRIP = 1,
    SUB_SUBRIP_DOT = 2,
    SUB_SSA1 = 3,
    SUB_SSA2_4 = 4,
    SUB_ASS = 5,
    SUB_SAMI = 7,
    SUB_SUBVIEWER = 8,
};

struct SubtitleFormatInfo {
    const char* name;          // null for the unknown entry that ends the table
    int code;
    const char* display_name;
    bool is_ssa;               // SSA event text rather than plain text
};

struct SubtitleEntry {
    int64_t start_us;
    int64_t end_us;
    std::string text;  // plain text, or SSA event text "ReadOrder,Layer,Style,..."
};

// Limits against hostile files.
constexpr size_t SUBTITLE_MAX_FILE_BYTES = 16 * 1024 * 1024;
constexpr size_t SUBTITLE_MAX_LINE_BYTES = 16 * 1024;
constexpr size_t SUBTITLE_MAX_ENTRIES = 200000;
// Lines examined by the format detection.
constexpr int SUBTITLE_DETECT_LINES = 256;

// The table entry of a code (the unknown entry for any other code).
const SubtitleFormatInfo& subtitle_format_info(int code);
bool subtitle_format_supported(int code);

// Splits bytes into lines after an optional UTF-8 byte-order mark. LF, CRLF
// and a bare CR all end a line; longer lines are cut at the line limit.
std::vector<std::string> subtitle_split_lines(const std::string& bytes);
// Reads a whole file (up to the file limit). False when it cannot be read.
bool subtitle_read_file(const char* path, std::string* bytes);

// The format code of the first line that matches a known pattern, -1 when
// none of the first lines does.
int subtitle_detect_format(const std::vector<std::string>& lines);

// Parses `lines` as `format` into entries (start before end). A last entry
// without an end time ends 1 µs after its start; SSA entries come sorted by
// start time. Returns false for a format without a parser.
bool subtitle_parse(int format, const std::vector<std::string>& lines, std::vector<SubtitleEntry>* entries);

// Reads, detects and parses a file. False when the file cannot be read or its
// format has no parser; `*format` holds the detected code either way.
bool subtitle_load_file(const char* path, int* format, std::vector<SubtitleEntry>* entries);

// What the overlay shows: for SSA event text the Text field (after the
// eight leading fields, seven for SSA-1) with "\N" and "\n" as line breaks;
// then every "{...}" block and "<...>" tag removed.
std::string subtitle_display_text(const std::string& text, bool ssa, bool ssa1 = false);

// An embedded SSA packet: either a whole "Dialogue:" line or event text.
// Gives the event text "ReadOrder,Layer,..." and, for a Dialogue line, its
// own start and end (µs); false when the packet is neither.
bool subtitle_ssa_packet_text(const char* data, size_t size, unsigned read_order, std::string* text,
                              int64_t* start_us, int64_t* end_us, bool* has_times);

// The text of an MP4 timed-text packet: a 16-bit big-endian length, then
// that many bytes of UTF-8 (style boxes after it are left out). Empty when
// the length runs past the packet.
std::string subtitle_mov_text_packet(const uint8_t* data, size_t size);
