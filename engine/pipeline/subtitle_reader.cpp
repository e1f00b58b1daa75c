/*
 * Turns a subtitle file into timed entries and prepares subtitle text that arrives in packets.
 * subtitle_load_file chains the steps. subtitle_read_file takes the bytes of a regular file up to
 * a size cap, and subtitle_split_lines cuts them into lines. subtitle_detect_format then matches
 * the first lines against a fixed list of patterns. Finally, subtitle_parse turns SubRip,
 * SubViewer and SSA/ASS lines into entries with start and end times in microseconds. A detected
 * code is checked against kFormats before parsing, so a code without a table entry is refused.
 * subtitle_display_text, subtitle_ssa_packet_text and subtitle_mov_text_packet handle single texts
 * and packets.
 */
#include "engine/pipeline/subtitle_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The entry with a null name must stay last: subtitle_format_info returns it for any code not
// listed, and its null name is what makes subtitle_format_supported refuse that code. The last
// field is true only for the SSA family.
const SubtitleFormatInfo kFormats[] = {
    {"subrip", SUB_SUBRIP, "SubRIP", false},
    {"subrip-dot", SUB_SUBRIP_DOT, "SubRIP(Dot)", false},
    {"subviewer", SUB_SUBVIEWER, "SubViewer", false},
    {"ssa1", SUB_SSA1, "SSA-1", true},
    {"ssa2-4", SUB_SSA2_4, "SSA-2/3/4", true},
    {"ass", SUB_ASS, "SSA/ASS", true},
    {nullptr, SUB_UNKNOWN, "Unknown", false},
};

// A line shorter than the prefix compares unequal, so it never matches.
bool starts_with(const std::string& line, const char* prefix) { return line.compare(0, strlen(prefix), prefix) == 0; }
bool contains(const std::string& line, const char* part) { return line.find(part) != std::string::npos; }

// Converts hours, minutes, seconds and milliseconds to microseconds: 1:02:03,450 gives (3600000 +
// 120000 + 3000 + 450) * 1000 = 3,723,450,000.
int64_t time_us(int h, int m, int s, int64_t ms) { return (int64_t(h) * 3600000 + int64_t(m) * 60000 + int64_t(s) * 1000 + ms) * 1000; }

// The format a single line reveals, or -1. The order of the tests matters:
// the first match wins, exactly as the patterns are listed.
int detect_line(const std::string& text)
{
    // sscanf returns the number of conversions made, so any literal text after the last conversion
    // in a pattern does not have to be present for a match.
    const char* line = text.c_str();
    int i[8];
    char c = 0;
    if (contains(text, "<SAMI>"))
        return 7;
    if (sscanf(line, "{%d}{%d}", &i[0], &i[1]) == 2 || sscanf(line, "{%d}{}", &i[0]) == 1)
        return 0;
    if (sscanf(line, "%d:%d:%d,%d --> %d:%d:%d,%d", &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6], &i[7]) == 8)
        return 1;
    if (sscanf(line, "%d:%d:%d.%d --> %d:%d:%d.%d", &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6], &i[7]) == 8)
        return 2;
    if (starts_with(text, "!: This is a Sub Station Alpha v1"))
        return 3;
    // The v4.00+ prefixes must be tested before plain v4.00. That string is a prefix of them and
    // would otherwise claim those files as 4.
    if (starts_with(text, "ScriptType: v4.00+") || starts_with(text, "ScriptType:v4.00+"))
        return 5;
    if (starts_with(text, "ScriptType: v4.00") || starts_with(text, "Dialogue: Marked"))
        return 4;
    // Reached only by Dialogue: lines without Marked, so those lines count as 5.
    if (starts_with(text, "Dialogue:"))
        return 5;
    if (contains(text, "[INFORMATION]"))
        return 8;
    if (sscanf(line, "%d:%d:%d.%d %d:%d:%d", &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6]) == 7 ||
        sscanf(line, "@%d @%d", &i[0], &i[1]) == 2)
        return 14;
    if (sscanf(line, "%d:%d:%d:", &i[0], &i[1], &i[2]) == 3 || sscanf(line, "%d:%d:%d ", &i[0], &i[1], &i[2]) == 3)
        return 6;
    if (sscanf(line, "{T %d:%d:%d:%d", &i[0], &i[1], &i[2], &i[3]) == 4)
        return 9;
    if (sscanf(line, "[%d:%d:%d]%c", &i[0], &i[1], &i[2], &c) == 4)
        return 17;
    if (contains(text, "*** START SCRIPT"))
        return 18;
    if (sscanf(line, "[%d][%d]", &i[0], &i[1]) == 2 || sscanf(line, "[%d][]", &i[0]) == 1)
        return 10;
    // FORMAT=TIME is recognised by reading the character after TIM, since the literal alone would
    // leave no conversion to count.
    if (sscanf(line, "FORMAT=%d", &i[0]) == 1 || (sscanf(line, "FORMAT=TIM%c", &c) == 1 && c == 'E'))
        return 13;
    if (sscanf(line, "-->> %d", &i[0]) == 1)
        return 11;
    if (sscanf(line, "%d,%d,", &i[0], &i[1]) == 2)
        return 12;
    if (sscanf(line, "{%d:%d:%d}", &i[0], &i[1], &i[2]) == 3)
        return 15;
    if (contains(text, "<time"))
        return 16;
    return -1;
}

bool valid_clock(int h, int m, int s, int f) { return h >= 0 && m >= 0 && s >= 0 && f >= 0 && h < 1000000; }

// SubRip (both separators) and SubViewer: a time line, then text lines until
// an empty line.
void parse_timed_text(int format, const std::vector<std::string>& lines, std::vector<SubtitleEntry>* entries)
{
    // SubViewer puts a comma between its start and end times and a dot before each fraction.
    const char* pattern = format == SUB_SUBRIP       ? "%d:%d:%d,%d --> %d:%d:%d,%d"
                          : format == SUB_SUBRIP_DOT ? "%d:%d:%d.%d --> %d:%d:%d.%d"
                                                     : "%d:%d:%d.%d,%d:%d:%d.%d";
    size_t n = 0;
    while (n < lines.size() && entries->size() < SUBTITLE_MAX_ENTRIES) {
        int a[8];
        const std::string& line = lines[n++];
        // Lines that are not time lines, such as cue numbers, are skipped here. The fraction is
        // read as milliseconds, so 00:00:01,500 --> 00:00:04,000 gives 1,500,000 to 4,000,000.
        if (sscanf(line.c_str(), pattern, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7]) != 8)
            continue;
        if (!valid_clock(a[0], a[1], a[2], a[3]) || !valid_clock(a[4], a[5], a[6], a[7]))
            continue;
        int64_t start = time_us(a[0], a[1], a[2], a[3]);
        int64_t end = time_us(a[4], a[5], a[6], a[7]);
        // Zero-length and reversed cues are dropped. Their text lines then fail the time pattern
        // and are skipped as well.
        if (start >= end)
            continue;
        std::string text;
        while (n < lines.size() && !lines[n].empty()) {
            // Once the text reaches the cap, later lines are still consumed but not added, so the
            // next cue starts after the blank line. The cap is checked before appending, so the
            // last line added may carry the text past it.
            if (text.size() < SUBTITLE_MAX_LINE_BYTES) {
                if (!text.empty())
                    text += '\n';
                text += lines[n];
            }
            n++;
        }
        if (format == SUB_SUBVIEWER) {
            size_t at;
            // SubViewer marks line breaks inline, so a[br]b becomes a, a newline, then b.
            while ((at = text.find("[br]")) != std::string::npos)
                text.replace(at, 4, "\n");
        }
        entries->push_back({start, end, std::move(text)});
    }
}

// Only Dialogue: lines become entries. The stored text is a prefix followed by everything after
// the end time, which subtitle_display_text later cuts back to the Text field.
void parse_ssa(int format, const std::vector<std::string>& lines, std::vector<SubtitleEntry>* entries)
{
    for (const std::string& line : lines) {
        if (entries->size() >= SUBTITLE_MAX_ENTRIES)
            break;
        if (!starts_with(line, "Dialogue:"))
            continue;
        char first[16] = "";
        int a[8];
        int rest = -1;
        // The rest of the line is taken by its offset, never copied into a
        // fixed buffer.
        int got = sscanf(line.c_str(), "Dialogue: %15[^,],%d:%d:%d.%d,%d:%d:%d.%d,%n", first, &a[0], &a[1], &a[2],
                         &a[3], &a[4], &a[5], &a[6], &a[7], &rest);
        // got counts the nine conversions but not %n. rest stays -1 when the match ended before
        // the comma that follows the end time.
        if (got != 9 || rest < 0)
            continue;
        if (!valid_clock(a[0], a[1], a[2], a[3]) || !valid_clock(a[4], a[5], a[6], a[7]))
            continue;
        SubtitleEntry entry;
        // SSA fractions are centiseconds, hence the factor 10: 0:00:01.50 gives 1,500,000
        // microseconds.
        entry.start_us = time_us(a[0], a[1], a[2], int64_t(a[3]) * 10);
        entry.end_us = time_us(a[4], a[5], a[6], int64_t(a[7]) * 10);
        const char* tail = line.c_str() + rest;
        char prefix[48];
        // SSA-1 gets a single comma. Other variants get the read order (the entry count so far)
        // and the layer, so ASS Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,Hi stores
        // 0,0,Default,,0,0,0,,Hi. Only ASS reads the first field as a layer; SSA-2/3/4 keep 0.
        if (format == SUB_SSA1) {
            snprintf(prefix, sizeof(prefix), ",");
        } else {
            int layer = 0;
            if (format == SUB_ASS)
                sscanf(first, "%d", &layer);
            snprintf(prefix, sizeof(prefix), "%d,%d,", int(entries->size()), layer);
        }
        entry.text.assign(prefix);
        entry.text.append(tail);
        entries->push_back(std::move(entry));
    }
    // The stable sort keeps file order among equal start times. The read order already written
    // into each text is not renumbered.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const SubtitleEntry& a, const SubtitleEntry& b) { return a.start_us < b.start_us; });
}

}  // namespace

const SubtitleFormatInfo& subtitle_format_info(int code)
{
    for (const SubtitleFormatInfo& info : kFormats)
        if (info.code == code)
            return info;
    return kFormats[sizeof(kFormats) / sizeof(kFormats[0]) - 1];
}

// A code is supported only when its table entry has a name.
bool subtitle_format_supported(int code) { return code != SUB_UNKNOWN && subtitle_format_info(code).name != nullptr; }

std::vector<std::string> subtitle_split_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t at = 0;
    // A UTF-8 byte-order mark at the start is skipped.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    std::string line;
    while (at < bytes.size()) {
        char c = bytes[at++];
        // CR, LF and CRLF each end one line, so a\r\n\r\nb gives a, an empty line and b. Empty
        // lines are kept because timed text uses them to end a cue.
        if (c == '\n' || c == '\r') {
            if (c == '\r' && at < bytes.size() && bytes[at] == '\n')
                at++;
            lines.push_back(std::move(line));
            line.clear();
            continue;
        }
        // Bytes past the per-line cap are dropped rather than wrapped onto a new line.
        if (line.size() < SUBTITLE_MAX_LINE_BYTES)
            line += c;
    }
    // A final line without a terminator is kept only when it is not empty.
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

bool subtitle_read_file(const char* path, std::string* bytes)
{
    bytes->clear();
    if (!path || !*path)
        return false;
    // Opened without blocking and read only when it is a plain file: a named
    // pipe or a device would hold the subtitle thread, and closing with it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info{};
    // Only regular files go on. The descriptor is closed here directly, since no FILE owns it yet.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    // Once fdopen succeeds, fclose also closes the descriptor.
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return false;
    }
    char buffer[65536];
    size_t n;
    // Reading stops at SUBTITLE_MAX_FILE_BYTES. The min trims the last chunk so bytes never
    // exceeds the cap, and the rest of a larger file is ignored.
    while (bytes->size() < SUBTITLE_MAX_FILE_BYTES && (n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes->append(buffer, std::min(n, SUBTITLE_MAX_FILE_BYTES - bytes->size()));
    // A read error returns false, with whatever was read still left in bytes. An empty file
    // returns true.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

int subtitle_detect_format(const std::vector<std::string>& lines)
{
    int examined = 0;
    for (const std::string& line : lines) {
        // Only the first SUBTITLE_DETECT_LINES lines are tried. The first line that matches any
        // pattern decides, and -1 means none did.
        if (examined++ >= SUBTITLE_DETECT_LINES)
            break;
        int code = detect_line(line);
        if (code >= 0)
            return code;
    }
    return -1;
}

bool subtitle_parse(int format, const std::vector<std::string>& lines, std::vector<SubtitleEntry>* entries)
{
    entries->clear();
    switch (format) {
    case SUB_SUBRIP:
    case SUB_SUBRIP_DOT:
    case SUB_SUBVIEWER:
        parse_timed_text(format, lines, entries);
        break;
    case SUB_SSA1:
    case SUB_SSA2_4:
    case SUB_ASS:
        parse_ssa(format, lines, entries);
        break;
    default:
        return false;
    }
    // Only the last entry is checked. An end at or below zero, possible for SSA lines timed
    // 0:00:00.00, becomes start plus one microsecond. Timed text never reaches this, because its
    // start is non-negative and below its end.
    if (!entries->empty() && entries->back().end_us <= 0)
        entries->back().end_us = entries->back().start_us + 1;
    return true;
}

// *format is reset before reading, so a failed read reports SUB_UNKNOWN. After detection it holds
// the code found, even when that code is then refused.
bool subtitle_load_file(const char* path, int* format, std::vector<SubtitleEntry>* entries)
{
    *format = SUB_UNKNOWN;
    entries->clear();
    std::string bytes;
    if (!subtitle_read_file(path, &bytes))
        return false;
    std::vector<std::string> lines = subtitle_split_lines(bytes);
    *format = subtitle_detect_format(lines);
    if (!subtitle_format_supported(*format))
        return false;
    return subtitle_parse(*format, lines, entries);
}

std::string subtitle_display_text(const std::string& text, bool ssa, bool ssa1)
{
    std::string source = text;
    if (ssa) {
        // Event text: ReadOrder, Layer, Style, Name, MarginL, MarginR,
        // MarginV, Effect, Text. Only Text is shown.
        int skip = ssa1 ? 7 : 8;
        size_t at = 0;
        for (int i = 0; i < skip && at != std::string::npos; i++) {
            at = source.find(',', at);
            if (at != std::string::npos)
                at++;
        }
        source = at == std::string::npos ? std::string() : source.substr(at);
        std::string broken;
        for (size_t i = 0; i < source.size(); i++) {
            // \N and \n are SSA hard breaks and become newlines.
            if (source[i] == '\\' && i + 1 < source.size() && (source[i + 1] == 'N' || source[i + 1] == 'n')) {
                broken += '\n';
                i++;
            } else {
                broken += source[i];
            }
        }
        source = broken;
    }
    std::string out;
    out.reserve(source.size());
    for (size_t i = 0; i < source.size(); i++) {
        char c = source[i];
        // Brace override blocks and angle-bracket tags are removed with their contents when a
        // closing mark follows, and an unmatched opener stays as text. For example,
        // {\i1}Hi<b>!</b> becomes Hi!.
        char close = c == '{' ? '}' : c == '<' ? '>' : 0;
        if (close) {
            size_t end = source.find(close, i + 1);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out += c;
    }
    // Trailing newlines and spaces are trimmed.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Returns false only for an empty line or for a Dialogue: line whose fields do not parse.
// has_times is set only for a parsed Dialogue: line.
bool subtitle_ssa_packet_text(const char* data, size_t size, unsigned read_order, std::string* text,
                              int64_t* start_us, int64_t* end_us, bool* has_times)
{
    *has_times = false;
    // The text ends at the first NUL, at size or at the line cap, whichever comes first.
    std::string line(data, strnlen(data, std::min(size, SUBTITLE_MAX_LINE_BYTES)));
    if (!starts_with(line, "Dialogue:")) {
        // Already event text, as the demuxers of today deliver it.
        *text = line;
        return !line.empty();
    }
    char first[17] = "";
    int a[8];
    int rest = -1;
    // With no space after the colon, the first field keeps its leading space, which the later %d
    // skips. first holds 16 characters plus the terminator. Unlike parse_ssa, this reads the layer
    // for every variant.
    int got = sscanf(line.c_str(), "Dialogue:%16[^,],%d:%d:%d.%d,%d:%d:%d.%d,%n", first, &a[0], &a[1], &a[2], &a[3],
                     &a[4], &a[5], &a[6], &a[7], &rest);
    if (got != 9 || rest < 0 || !valid_clock(a[0], a[1], a[2], a[3]) || !valid_clock(a[4], a[5], a[6], a[7]))
        return false;
    int layer = 0;
    sscanf(first, "%d", &layer);
    std::string tail = line.substr(size_t(rest));
    // Trailing CR and LF are trimmed so they do not reach the displayed text.
    while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n'))
        tail.pop_back();
    char prefix[48];
    // The caller's read_order stands where parse_ssa uses the entry count. Times are in
    // centiseconds, as there.
    snprintf(prefix, sizeof(prefix), "%u,%d,", read_order, layer);
    text->assign(prefix);
    text->append(tail);
    *start_us = time_us(a[0], a[1], a[2], int64_t(a[3]) * 10);
    *end_us = time_us(a[4], a[5], a[6], int64_t(a[7]) * 10);
    *has_times = true;
    return true;
}

std::string subtitle_mov_text_packet(const uint8_t* data, size_t size)
{
    if (!data || size < 2)
        return std::string();
    // A mov_text sample starts with a big-endian 16-bit text length, so 00 03 'H' 'i' '!' gives
    // Hi!. A length larger than the bytes present yields an empty string, and bytes after the text
    // are ignored.
    size_t length = size_t(data[0]) << 8 | data[1];
    if (length > size - 2)
        return std::string();
    const char* text = reinterpret_cast<const char*>(data + 2);
    // A NUL inside the declared length ends the text early.
    return std::string(text, strnlen(text, length));
}
