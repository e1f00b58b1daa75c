// Text helpers shared by the playlist parsers: the line reader, the M3U8
// sniffer, relative-URL resolution and safe local file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Buffered line reading over a plain descriptor. One reader per open file.
struct LineReader {
    static constexpr int kBlockSize = 1024;  // bytes fetched per read()
    char block[kBlockSize];
    int fill = 0;      // valid bytes in block
    int pos = 0;       // next unread byte in block
    bool at_eof = false;

    void reset() { fill = pos = 0; at_eof = false; }
};

// Places the next line of `fd` in `buf` without its terminator and with
// trailing tabs, CR, LF and spaces removed; returns its length, 0 at end of
// file. A line longer than `size - 1` is cut and the rest skipped. A blank
// line comes back as "#" so that it reads as a comment, never as the end.
int ReadLine(LineReader* reader, int fd, char* buf, int size);

// True when at least 32 bytes are given and they begin with "#EXTM3U".
bool IsM3U8Content(const void* bytes, size_t length);

// Resolves `ref` against `base` (empty: no base). An absolute base keeps its
// scheme and host: "../" never climbs above the host's root, and its query
// and fragment are left out.
std::string ResolveUrl(const std::string& base, const std::string& ref);

// Decimal integer with leading blanks skipped, stopping at the first
// non-digit; 0 when unreadable. Clamped to +/- kPlaylistIntMax, so that a
// value times 1000 (seconds to milliseconds) still fits in 64 bits.
constexpr int64_t kPlaylistIntMax = 1000000000000000LL;
int64_t playlist_parse_int(const char* text);

// A decimal number of seconds ("6.006", "10", "3.84,title") as milliseconds:
// digits beyond the third decimal are dropped, and the whole part is read
// and clamped as playlist_parse_int reads it.
int64_t playlist_parse_seconds_ms(const char* text);

// True when `a` starts with `prefix`, comparing bytes exactly.
bool playlist_starts_with(const char* a, const char* prefix);

// Turns a name taken from a playlist into a plain file name inside a job
// folder: separators become "_", a leading "." gets a prefix, and the result
// is never empty, so no name can reach outside the folder.
std::string playlist_safe_file_name(const std::string& name);
