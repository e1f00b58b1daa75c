/*
 * Reads an M3U8 playlist file from disk into entries (media parts with their times, sizes, byte
 * ranges, key and initialisation-section numbers) and variant streams, keeping key URIs and
 * sections in tables that entries refer to by index. Parse fills everything from scratch;
 * AppendNewer later merges a freshly parsed reload into this parser and returns playlist text
 * stating the new parts, for a kept copy to grow by. SetHttpRange and SetRedirectUrl set a value
 * and append its vendor tag to a file, which a later Parse of that file reads back. ExportLocal
 * rewrites the last parsed file as a copy whose parts are numbered local files.
 */
#include "engine/playlist/m3u8_parser.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

constexpr int kLineMax = 4096;           // longest line kept; longer ones are cut
constexpr size_t kRedirectTagMax = 2047; // longest redirect tag appended to a file

// Only spaces and tabs are taken off; a string of nothing else gives an empty one.
std::string trim_blanks(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "<length>[@<start>]": false when the length is missing or not above 0.
// Without a start the range follows the previous one of the same resource.
bool parse_byte_range(const char* text, int64_t* length, int64_t* start, bool* has_start)
{
    // "1000@200" gives length 1000 and start 200; "1000" gives length 1000 and leaves *start as it
    // was, with has_start false; "0" or "500@-1" fail.
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (end == text || value <= 0)
        return false;
    *length = value;
    *has_start = *end == '@';
    if (*has_start) {
        const char* at = end + 1;
        value = strtoll(at, &end, 10);
        if (end == at || value < 0)
            return false;
        *start = value;
    }
    return true;
}

// The value of attribute `name` in an attribute list (`A=B,C="D,E"`),
// quotes removed; false when absent.
bool find_attribute(const char* list, const char* name, std::string* value)
{
    // Names match without regard to case, and only whole: BANDWIDTH is not found inside
    // AVERAGE-BANDWIDTH.
    size_t name_length = strlen(name);
    const char* p = list;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',')
            p++;
        const char* key = p;
        while (*p && *p != '=' && *p != ',')
            p++;
        // A key with no "=" after it is skipped, and the scan resumes at the comma that ended it.
        bool wanted = size_t(p - key) == name_length && strncasecmp(key, name, name_length) == 0;
        if (*p != '=')
            continue;
        p++;
        std::string text;
        // A quoted value may hold commas: in `A=B,C="D,E"` the value of C is "D,E". An unclosed
        // quote ends the search as not found.
        if (*p == '"') {
            const char* close = strchr(p + 1, '"');
            if (!close)
                return false;
            text.assign(p + 1, size_t(close - p - 1));
            p = close + 1;
        } else {
            const char* end = p + strcspn(p, ",");
            text.assign(p, size_t(end - p));
            p = end;
        }
        if (wanted) {
            *value = trim_blanks(text);
            return true;
        }
    }
    return false;
}

// "0x" and 32 hex digits.
bool parse_iv(const std::string& text, uint8_t iv[16])
{
    // Exactly 34 characters, so a short or long vector is refused rather than padded.
    if (text.size() != 34 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    for (int i = 0; i < 16; i++) {
        unsigned value = 0;
        // Both digits are checked as hex too, since %2x alone would accept a sign or a single
        // digit.
        if (sscanf(text.c_str() + 2 + 2 * i, "%2x", &value) != 1 || !isxdigit(static_cast<unsigned char>(text[2 + 2 * i])) ||
            !isxdigit(static_cast<unsigned char>(text[3 + 2 * i])))
            return false;
        iv[i] = uint8_t(value);
    }
    return true;
}

bool append_to_file(const char* path, const std::string& text)
{
    if (!path || !*path)
        return false;
    // No O_CREAT: a file that does not exist yet is left so and the call fails.
    int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A single write; a short one counts as failure.
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

}  // namespace

void CM3U8Parser::ParseHeaderTag(const char* value)
{
    // Up to two comma-separated tokens: the User-Agent, then the extra header.
    std::string text = value;
    // "UA, X-Foo: bar, more" gives first "UA" and second "X-Foo: bar"; anything past the second
    // comma is dropped, and an empty token keeps the earlier value.
    size_t comma = text.find(',');
    std::string first = trim_blanks(text.substr(0, comma));
    std::string second;
    if (comma != std::string::npos) {
        size_t next = text.find(',', comma + 1);
        second = trim_blanks(text.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1));
    }
    if (!first.empty())
        _header1 = first;
    if (!second.empty())
        _header2 = second;
}

bool CM3U8Parser::Parse(const char* path)
{
    // Entries, the end-list mark and the VOD mark are cleared before the path is checked, so a
    // failed call still leaves no entries behind.
    ResetEntries();
    _end_list = false;
    _vod = false;
    if (!path)
        return false;
    _path = path;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    _reader.reset();
    char line[kLineMax];
    // The first line must be exactly "#EXTM3U"; anything else, an empty file included, is not a
    // playlist.
    if (ReadLine(&_reader, fd, line, sizeof(line)) == 0 || strcmp(line, "#EXTM3U") != 0) {
        close(fd);
        return false;
    }

    // Tags before a URI only stage values here; the URI line that follows turns them into an entry
    // or variant, and the per-part ones are then cleared.
    bool variant_pending = false, entry_pending = false, pending_flag = false;
    VariantAttributes pending_variant;
    int64_t pending_duration = 0, pending_size = 0;
    int64_t running_duration = 0, running_size = 0;
    // A byte range waiting for its URI, and where the last range ended.
    bool range_pending = false, range_has_start = false;
    int64_t range_length = 0, range_start = 0;
    std::string last_range_uri;
    int64_t last_range_end = 0;
    // The key in force: -1 none; its initial vector when the tag gave one.
    int32_t key_number = -1;
    bool key_has_iv = false;
    uint8_t key_iv[16] = {};
    bool key_unusable = false;
    // The initialisation section in force for the parts that follow: -1 none.
    int32_t map_number = -1;
    struct Tag {
        const char* name;
        int id;
    };
    static const Tag kTags[] = {
        {"#EXT-X-STREAM-INF:", 0},   {"#EXT-X-TARGETDURATION:", 1}, {"#EXT-X-MEDIA-SEQUENCE:", 2},
        {"#EXT-X-ENDLIST", 3},       {"#EXTINF:", 4},               {"#EXT-KAVO-SEEKMODE:", 5},
        {"#EXT-KAVO-HTTPHEADER:", 6}, {"#EXT-KAVO-OPTS:", 7},        {"#EXT-X-DISCONTINUITY", 8},
        {"#EXT-KAVO-HTTPRANGE:", 9}, {"#EXT-KAVO-HTTPREDIRECTURL:", 10}, {"#EXT-X-BYTERANGE:", 11},
        {"#EXT-X-KEY:", 12},         {"#EXT-X-MAP:", 13},           {"#EXT-X-PLAYLIST-TYPE:", 14},
    };

    while (ReadLine(&_reader, fd, line, sizeof(line)) > 0) {
        if (line[0] == '#') {
            // Tags are matched by prefix and only the first match is handled; lines matching none
            // (comments, blank lines, unknown tags) are skipped.
            for (const Tag& tag : kTags) {
                if (!playlist_starts_with(line, tag.name))
                    continue;
                const char* value = line + strlen(tag.name);
                switch (tag.id) {
                case 0: {
                    _is_variant = true;
                    variant_pending = true;
                    pending_variant = VariantAttributes();
                    std::string text;
                    if (find_attribute(value, "BANDWIDTH", &text))
                        pending_variant.bandwidth = std::max<int64_t>(playlist_parse_int(text.c_str()), 0);
                    if (find_attribute(value, "RESOLUTION", &text)) {
                        int width = 0, height = 0;
                        // "1280x720" sets both sides; a partial or non-positive resolution leaves
                        // both unset.
                        if (sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
                            pending_variant.width = width;
                            pending_variant.height = height;
                        }
                    }
                    find_attribute(value, "CODECS", &pending_variant.codecs);
                    find_attribute(value, "AUDIO", &pending_variant.audio);
                    break;
                }
                case 1: _target_duration = int32_t(playlist_parse_int(value)); break;
                case 2: _media_sequence = int32_t(playlist_parse_int(value)); break;
                case 3: _end_list = true; break;
                case 4:
                    // Read to the millisecond: packagers write 6.006 or
                    // 3.84, and cutting each to whole seconds loses time
                    // over a stream. A negative duration ("-1" for
                    // unknown) is none, not time taken off the entries
                    // before it.
                    pending_duration = std::max<int64_t>(playlist_parse_seconds_ms(value), 0);
                    entry_pending = true;
                    break;
                case 5: _seek_mode = value; break;
                case 6: ParseHeaderTag(value); break;
                // This size is summed into each later entry's offset and into the total size.
                case 7: pending_size = playlist_parse_int(value); break;
                case 8: pending_flag = true; break;
                case 9: _http_range = strcasecmp(value, "true") == 0; break;
                case 10: _redirect_url = value; break;
                case 11:
                    range_pending = parse_byte_range(value, &range_length, &range_start, &range_has_start);
                    break;
                case 12: {
                    // AES-128 is decrypted as the parts are read. A method we
                    // cannot decrypt (SAMPLE-AES, anything new) makes the
                    // playlist unplayable: better refused than played as noise.
                    std::string method, uri, iv;
                    find_attribute(value, "METHOD", &method);
                    key_has_iv = false;
                    // A key stays in force for every later part until the next key tag; NONE ends
                    // it without marking the playlist unusable.
                    if (strcasecmp(method.c_str(), "NONE") == 0) {
                        key_number = -1;
                    } else if (strcasecmp(method.c_str(), "AES-128") == 0 && find_attribute(value, "URI", &uri) &&
                               !uri.empty()) {
                        // Key URIs are kept once each; entries hold the index, so parts sharing a
                        // key share a number.
                        auto known = std::find(_key_uris.begin(), _key_uris.end(), uri);
                        key_number = int32_t(known - _key_uris.begin());
                        if (known == _key_uris.end())
                            _key_uris.push_back(uri);
                        if (find_attribute(value, "IV", &iv)) {
                            key_has_iv = parse_iv(iv, key_iv);
                            key_unusable = key_unusable || !key_has_iv;
                        }
                    } else {
                        // This branch also takes AES-128 without a URI, which has no key to fetch.
                        key_unusable = true;
                    }
                    break;
                }
                case 14: _vod = strcasecmp(value, "VOD") == 0; break;
                case 13: {
                    // Fragmented MP4: the parts after it are fragments that
                    // only this section (codecs, tracks) makes readable.
                    Map map;
                    std::string range;
                    // A section tag without a URI leaves the following parts with none.
                    if (!find_attribute(value, "URI", &map.uri) || map.uri.empty()) {
                        map_number = -1;
                        break;
                    }
                    if (find_attribute(value, "BYTERANGE", &range)) {
                        bool has_start = false;
                        int64_t length = 0, start = 0;
                        // Without an explicit start the section's range starts at 0; a range whose
                        // end would overflow is ignored and the section read whole.
                        if (parse_byte_range(range.c_str(), &length, &start, &has_start) &&
                            start <= INT64_MAX - length) {
                            map.range_start = start;
                            map.range_length = length;
                        }
                    }
                    // Sections comparing equal share one number, so a repeated tag does not look
                    // like a change of section.
                    auto known = std::find(_maps.begin(), _maps.end(), map);
                    map_number = int32_t(known - _maps.begin());
                    if (known == _maps.end())
                        _maps.push_back(map);
                    break;
                }
                }
                break;
            }
            continue;
        }
        // A URI indented by blanks names the same resource.
        const char* uri = line + strspn(line, " \t");
        // One URI line can complete both a pending variant and a pending entry.
        if (variant_pending) {
            _variants.emplace_back(uri);
            _variant_attributes.push_back(pending_variant);
            variant_pending = false;
        }
        if (entry_pending) {
            Entry entry;
            entry.uri = uri;
            entry.duration_ms = pending_duration;
            entry.start_ms = running_duration;
            entry.size = pending_size;
            entry.offset = running_size;
            // Every part is flagged when the seek mode says so, whatever the discontinuity tags.
            entry.flag = pending_flag || strcasecmp(_seek_mode.c_str(), "vexahlv") == 0;
            // Another initialisation section cannot follow in the same
            // stream (a demuxer reads one): the part starts a new one.
            entry.map_number = map_number;
            // The first part never gets this flag, having no part before it.
            if (!_entries.empty() && _entries.back().map_number != map_number)
                entry.flag = true;
            entry.key_number = key_number;
            if (key_number >= 0 && key_has_iv) {
                memcpy(entry.key_iv, key_iv, sizeof(entry.key_iv));
            } else if (key_number >= 0) {
                // Without an IV the part's sequence number is the vector.
                uint64_t sequence = uint64_t(std::max<int32_t>(_media_sequence, 0)) + _entries.size();
                // Big-endian in the last 8 bytes: media sequence 100 with 3 parts already read
                // gives 103, so key_iv[15] is 103 and bytes 8 to 14 are 0.
                for (int i = 0; i < 8; i++)
                    entry.key_iv[15 - i] = uint8_t(sequence >> (8 * i));
            }
            if (range_pending) {
                // A range without a start follows the previous part of the
                // same resource; after another resource it has none to
                // follow, and starts at 0.
                if (!range_has_start)
                    range_start = last_range_uri == uri ? last_range_end : 0;
                // A range whose end would overflow is dropped; the part is then read whole and the
                // previous range stays the one later ranges follow.
                if (range_start <= INT64_MAX - range_length) {
                    entry.range_start = range_start;
                    entry.range_length = range_length;
                    last_range_uri = uri;
                    // "500@0" then "300" on the same URI gives the second part start 500 and moves
                    // the end to 800.
                    last_range_end = range_start + range_length;
                }
            }
            running_duration += pending_duration;
            running_size += pending_size;
            _entries.push_back(std::move(entry));
            // The key and section stay in force for the parts after; only per-part values are
            // cleared.
            entry_pending = pending_flag = range_pending = false;
            pending_duration = pending_size = 0;
        }
    }
    _total_duration = running_duration;
    _total_size = running_size;
    // The number the next part would have; AppendNewer compares reload sequences against it.
    _next_sequence = int64_t(std::max<int32_t>(_media_sequence, 0)) + int64_t(_entries.size());
    close(fd);
    // One unusable key refuses the whole playlist, even if the parts under it came earlier.
    if (key_unusable) {
        ResetEntries();
        return false;
    }
    // A file holding only tags is treated as failing.
    return !_entries.empty() || !_variants.empty();
}

bool CM3U8Parser::SetSegmentUri(int index, const char* uri)
{
    std::lock_guard<std::mutex> hold(_entries_lock);
    // The entry keeps its times, range, key and section; only where it is fetched from changes.
    if (index < 0 || size_t(index) >= _entries.size() || !uri)
        return false;
    _entries[size_t(index)].uri = uri;
    return true;
}

bool CM3U8Parser::GetSegment(int index, SegmentInfo* out) const
{
    std::lock_guard<std::mutex> hold(_entries_lock);
    if (index < 0 || size_t(index) >= _entries.size() || !out)
        return false;
    // Filled under the lock, so a concurrent AppendNewer or SetSegmentUri cannot change the entry
    // mid-copy.
    FillSegment(_entries[size_t(index)], out);
    return true;
}

namespace {

// Parts are known by URI plus range start: "a.ts#0" and "a.ts#500" are two parts of one resource.
std::string entry_key(const std::string& uri, int64_t range_start) { return uri + "#" + std::to_string(range_start); }

}  // namespace

int CM3U8Parser::AppendNewer(const CM3U8Parser& fresh, const std::string& base, std::string* text)
{
    text->clear();
    // The reload is private to its caller: read it without its lock.
    std::lock_guard<std::mutex> hold(_entries_lock);
    std::unordered_set<std::string> known;
    for (const Entry& entry : _entries)
        known.insert(entry_key(entry.uri, entry.range_start));
    // Example: a reload at media sequence 40 with 6 parts spans 40 to 45.
    const int64_t first = std::max<int64_t>(fresh._media_sequence, 0);
    const int64_t last = first + int64_t(fresh._entries.size()) - 1;
    // A sequence that went back with nothing known in it: the packager
    // started again, and its numbers say nothing of what we hold.
    bool restarted = last + 1 < _next_sequence;
    // With _next_sequence 120 and a reload spanning 5 to 8, the packager has restarted only if
    // none of those parts is already held; all of them are then taken as new.
    for (size_t j = 0; restarted && j < fresh._entries.size(); j++)
        restarted = !known.count(entry_key(ResolveUrl(base, fresh._entries[j].uri), fresh._entries[j].range_start));

    int appended = 0;
    int64_t running_duration = _total_duration, running_size = _total_size;
    char line[160];
    for (size_t j = 0; j < fresh._entries.size(); j++) {
        const Entry& source = fresh._entries[j];
        const int64_t sequence = first + int64_t(j);
        Entry entry = source;
        entry.uri = ResolveUrl(base, source.uri);
        // Parts already held are skipped by sequence and by URI, so overlapping windows add
        // nothing twice.
        if ((!restarted && sequence < _next_sequence) || known.count(entry_key(entry.uri, entry.range_start)))
            continue;
        const Entry* previous = _entries.empty() ? nullptr : &_entries.back();
        // Parts that slid out of the window before a reload saw them: what
        // follows does not continue what came before.
        if (appended == 0 && previous && !restarted && sequence > _next_sequence)
            entry.flag = true;
        if (restarted && appended == 0 && previous)
            entry.flag = true;
        entry.key_number = -1;
        // The key and section numbers of the reload index its own tables; they are mapped into
        // this parser's tables by resolved URI, adding what is new.
        if (source.key_number >= 0 && size_t(source.key_number) < fresh._key_uris.size()) {
            std::string uri = ResolveUrl(base, fresh._key_uris[size_t(source.key_number)]);
            auto at = std::find(_key_uris.begin(), _key_uris.end(), uri);
            entry.key_number = int32_t(at - _key_uris.begin());
            if (at == _key_uris.end())
                _key_uris.push_back(uri);
        }
        entry.map_number = -1;
        if (source.map_number >= 0 && size_t(source.map_number) < fresh._maps.size()) {
            Map map = fresh._maps[size_t(source.map_number)];
            map.uri = ResolveUrl(base, map.uri);
            auto at = std::find(_maps.begin(), _maps.end(), map);
            entry.map_number = int32_t(at - _maps.begin());
            if (at == _maps.end())
                _maps.push_back(map);
        }
        // A change of section, as in Parse, starts a new stream.
        if (previous && previous->map_number != entry.map_number)
            entry.flag = true;
        entry.start_ms = running_duration;
        entry.offset = running_size;
        // Reloaded parts carry no size, so offsets and the total size stay where they were.
        entry.size = 0;
        running_duration += entry.duration_ms;

        // The kept copy states every part fully (its section, key and vector
        // written out), so it reads the same whatever its own numbering.
        if (entry.flag)
            *text += "#EXT-X-DISCONTINUITY\n";
        // The section is written only where it changes, which a new reader of the copy needs
        // before that part's fragments.
        if (entry.map_number >= 0 && (!previous || previous->map_number != entry.map_number)) {
            const Map& map = _maps[size_t(entry.map_number)];
            *text += "#EXT-X-MAP:URI=\"" + map.uri + "\"";
            if (map.range_length > 0)
                *text += ",BYTERANGE=\"" + std::to_string(map.range_length) + "@" + std::to_string(map.range_start) + "\"";
            *text += "\n";
        }
        // The vector is always written out, since the implicit one would come from the copy's own
        // sequence numbers rather than the reload's.
        if (entry.key_number >= 0) {
            *text += "#EXT-X-KEY:METHOD=AES-128,URI=\"" + _key_uris[size_t(entry.key_number)] + "\",IV=0x";
            for (uint8_t byte : entry.key_iv) {
                snprintf(line, sizeof(line), "%02x", byte);
                *text += line;
            }
            *text += "\n";
        } else if (previous && previous->key_number >= 0) {
            *text += "#EXT-X-KEY:METHOD=NONE\n";
        }
        if (entry.range_length > 0)
            *text += "#EXT-X-BYTERANGE:" + std::to_string(entry.range_length) + "@" + std::to_string(entry.range_start) +
                     "\n";
        // 6006 ms is written as "#EXTINF:6.006,".
        snprintf(line, sizeof(line), "#EXTINF:%" PRId64 ".%03" PRId64 ",\n", entry.duration_ms / 1000,
                 entry.duration_ms % 1000);
        *text += line;
        *text += entry.uri + "\n";
        known.insert(entry_key(entry.uri, entry.range_start));
        _entries.push_back(std::move(entry));
        appended++;
    }
    _total_duration = running_duration;
    _total_size = running_size;
    // Sequence numbers move forward only, except after a restart, when they follow the new
    // numbering.
    if (restarted || last + 1 > _next_sequence)
        _next_sequence = last + 1;
    // The end mark is written at most once, however many reloads carry it.
    if (fresh._end_list && !_end_list) {
        _end_list = true;
        *text += "#EXT-X-ENDLIST\n";
    }
    // A reload without a target duration keeps the one already known.
    if (fresh._target_duration > 0)
        _target_duration = fresh._target_duration;
    return appended;
}

void CM3U8Parser::SetHttpRange(const char* path, bool value)
{
    // The value is set even when the file cannot be written.
    _http_range = value;
    // The leading newline keeps the tag on a line of its own when the file lacks a final one.
    append_to_file(path, value ? "\n#EXT-KAVO-HTTPRANGE:true" : "\n#EXT-KAVO-HTTPRANGE:false");
}

void CM3U8Parser::SetRedirectUrl(const char* path, const char* url)
{
    if (!path || !*path || !url || !*url)
        return;
    _redirect_url = url;
    std::string tag = std::string("\n#EXT-KAVO-HTTPREDIRECTURL:") + url;
    // The limit covers the tag name too, so the URL in the file can be cut while _redirect_url
    // keeps it whole.
    if (tag.size() > kRedirectTagMax)
        tag.resize(kRedirectTagMax);
    append_to_file(path, tag);
}

bool CM3U8Parser::ExportLocal(const char* out_path, const char* base)
{
    if (!out_path || _path.empty())
        return false;
    // The copy is made from the file last given to Parse, not from the parsed entries.
    int in = open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    FILE* out = fopen(out_path, "we");
    if (!out) {
        close(in);
        return false;
    }
    std::string prefix;
    // The prefix is base up to and including its last '/', empty when there is none:
    // "/data/x/index" gives "/data/x/".
    if (base) {
        const char* slash = strrchr(base, '/');
        if (slash)
            prefix.assign(base, size_t(slash - base + 1));
    }
    LineReader reader;
    char line[kLineMax];
    // A bad first line still leaves an empty output file behind and returns false.
    bool ok = ReadLine(&reader, in, line, sizeof(line)) > 0 && strcmp(line, "#EXTM3U") == 0;
    if (ok) {
        fputs("#EXTM3U\r\n", out);
        int number = 0;
        while (ReadLine(&reader, in, line, sizeof(line)) > 0) {
            if (line[0] != '#') {
                // Each URI line becomes the next numbered file: the third part is prefix + "2.ts".
                fprintf(out, "%s%d.ts\r\n", prefix.c_str(), number++);
            } else if (playlist_starts_with(line, "#EXTINF:")) {
                // The copy keeps the milliseconds the original was read with;
                // whole seconds are written as before.
                int64_t ms = std::max<int64_t>(playlist_parse_seconds_ms(line + strlen("#EXTINF:")), 0);
                // "6.0" is written as "#EXTINF:6,", "3.84" as "#EXTINF:3.840,".
                if (ms % 1000 == 0)
                    fprintf(out, "#EXTINF:%" PRId64 ",\r\n", ms / 1000);
                else
                    fprintf(out, "#EXTINF:%" PRId64 ".%03" PRId64 ",\r\n", ms / 1000, ms % 1000);
            } else if (playlist_starts_with(line, "#EXT-X-BYTERANGE:")) {
                // Each copied part is a file of its own.
            } else if (playlist_starts_with(line, "#EXT-X-ENDLIST")) {
                // The end tag adds one more part of 1 second numbered after the last: three parts
                // give 0.ts to 2.ts, then 3.ts before the end mark.
                fprintf(out, "#EXTINF:%d,\r\n%s%d.ts\r\n#EXT-X-ENDLIST\r\n", 1, prefix.c_str(), number);
                break;
            } else if (strcmp(line, "#") != 0) {
                // Blank lines come back from the reader as "#": they are not copied.
                fprintf(out, "%s\r\n", line);
            }
        }
    }
    close(in);
    // Buffered writes reach the file only here, so a failing close also counts as failure.
    if (fclose(out) != 0)
        ok = false;
    return ok;
}
