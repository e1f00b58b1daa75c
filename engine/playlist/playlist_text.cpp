/*
 * Text helpers shared by the playlist parsers: a buffered line reader over a descriptor, an M3U8
 * sniffer, clamped decimal parsers, reference resolution and file-name sanitising. ReadLine draws
 * bytes through reader_next_byte, which refills the reader's block only once it is used up, so one
 * LineReader follows one descriptor and must be reset before it is used again.
 */
#include "engine/playlist/playlist_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Next byte of the file, or -1 at end of file (or on a read error).
int reader_next_byte(LineReader* reader, int fd)
{
    if (reader->pos >= reader->fill) {
        // Once at_eof is set, the descriptor is not read again until reset.
        if (reader->at_eof)
            return -1;
        ssize_t got;
        do {
            got = read(fd, reader->block, sizeof(reader->block));
        } while (got < 0 && errno == EINTR);
        // End of file and a failed read alike end the input.
        if (got <= 0) {
            reader->at_eof = true;
            reader->fill = reader->pos = 0;
            return -1;
        }
        reader->fill = int(got);
        reader->pos = 0;
    }
    // Cast through unsigned char so that byte 0xFF returns 255, not the -1 that means end.
    return static_cast<unsigned char>(reader->block[reader->pos++]);
}

bool is_trailing_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

int ReadLine(LineReader* reader, int fd, char* buf, int size)
{
    if (!reader || !buf || size < 2)
        return 0;
    int length = 0;
    // Tells a blank line from end of file: a lone newline sets it but stores nothing.
    bool any = false;
    for (;;) {
        int c = reader_next_byte(reader, fd);
        if (c < 0)
            break;
        any = true;
        if (c == '\n')
            break;
        // Bytes past size - 1 are read and dropped, so the next call starts on the next line.
        if (length < size - 1)
            buf[length++] = char(c);
    }
    while (length > 0 && is_trailing_blank(buf[length - 1]))
        length--;
    buf[length] = '\0';
    if (!any)
        return 0;
    // Example: "  \r\n" trims to length 0 and comes back as "#" with 1.
    if (length == 0) {
        buf[0] = '#';
        buf[1] = '\0';
        return 1;
    }
    return length;
}

bool IsM3U8Content(const void* bytes, size_t length)
{
    return bytes && length >= 32 && memcmp(bytes, "#EXTM3U", 7) == 0;
}

bool playlist_starts_with(const char* a, const char* prefix)
{
    return a && prefix && strncmp(a, prefix, strlen(prefix)) == 0;
}

int64_t playlist_parse_int(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        text++;
    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        text++;
    }
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        // Clamping before the next multiply keeps value * 10 far from overflow; the digits after
        // it are left unread.
        if (value > kPlaylistIntMax) {
            value = kPlaylistIntMax;
            break;
        }
        text++;
    }
    return negative ? -value : value;
}

int64_t playlist_parse_seconds_ms(const char* text)
{
    int64_t whole = playlist_parse_int(text);
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    text += strspn(text, "0123456789");
    int64_t fraction = 0;
    if (*text == '.') {
        text++;
        // Places 100, 10 and 1 give milliseconds: "3.84" reads 3000 + 840 = 3840.
        for (int place = 100; place > 0 && *text >= '0' && *text <= '9'; place /= 10, text++)
            fraction += (*text - '0') * place;
    }
    // The sign applies to the fraction separately, so "-0.5" gives -500.
    return whole * 1000 + (negative ? -fraction : fraction);
}

std::string ResolveUrl(const std::string& full_base, const std::string& ref)
{
    if (full_base.empty())
        return ref;
    // A web address's query and fragment are not part of its path: signed
    // addresses ("index.m3u8?sig=ab/cd==") carry "/" there. A local path
    // keeps every character, as a file name may hold "?" or "#".
    size_t scheme_end = full_base.find("://");
    std::string base = full_base;
    if (scheme_end != std::string::npos) {
        size_t query = base.find_first_of("?#", scheme_end + 3);
        if (query != std::string::npos)
            base.resize(query);
        if (base.find('/', scheme_end + 3) == std::string::npos)
            base.push_back('/');  // "http://h" names the host's root
    }
    if (scheme_end != std::string::npos && ref.compare(0, 2, "//") == 0)
        return base.substr(0, scheme_end + 1) + ref;  // another host, the same scheme
    if (scheme_end != std::string::npos && !ref.empty() && ref[0] == '/') {
        size_t host_end = base.find('/', scheme_end + 3);
        return (host_end == std::string::npos ? base : base.substr(0, host_end)) + ref;
    }
    // With a local base, an absolute address or path is used as it stands.
    if (ref.find("://") != std::string::npos || (!ref.empty() && ref[0] == '/'))
        return ref;

    size_t last_slash = base.rfind('/');
    std::string result = last_slash == std::string::npos ? std::string() : base.substr(0, last_slash + 1);
    // The shortest prefix ".." may climb to: the host's root of an absolute base.
    size_t root = 0;
    if (scheme_end != std::string::npos) {
        size_t host_end = base.find('/', scheme_end + 3);
        root = host_end == std::string::npos ? base.size() : host_end + 1;
    }
    std::string rest = ref;
    while (rest.compare(0, 3, "../") == 0) {
        if (result.find('/') == std::string::npos)
            break;
        if (root != 0 && result.size() <= root) {
            rest.erase(0, 3);  // above the root: the step is dropped
            continue;
        }
        result.pop_back();  // the trailing "/"
        size_t previous = result.rfind('/');
        std::string component = previous == std::string::npos ? result : result.substr(previous + 1);
        // A ".." directory cannot be undone, so the rest stays as written: "../x" on "../p" gives
        // "../../x".
        if (component == "..") {
            result.push_back('/');
            break;
        }
        result = previous == std::string::npos ? std::string() : result.substr(0, previous + 1);
        rest.erase(0, 3);
    }
    return result + rest;
}

std::string playlist_safe_file_name(const std::string& name)
{
    constexpr size_t kMaxName = 200;  // well below NAME_MAX with room for suffixes
    std::string safe;
    for (char c : name) {
        if (safe.size() >= kMaxName)
            break;
        // Both separators become "_": "a/../b" becomes the single name "a_.._b".
        if (c == '/' || c == '\\')
            safe.push_back('_');
        else if (c == '\0')
            break;
        else
            safe.push_back(c);
    }
    // So ".." becomes "v_.." and an empty name becomes "v_".
    if (safe.empty() || safe[0] == '.')
        safe = "v_" + safe;
    return safe;
}
