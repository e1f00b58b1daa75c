/*
 * Reads and writes the engine-native "#KAVO-PLAYLIST" format and serves its entries through the
 * shared playlist model. Parse carries each tag's duration and size onto the next non-tag line and
 * sums start times and offsets as it goes. UpdateSegment later corrects one entry and the totals,
 * then rewrites the file through Save, which goes through playlist_write_file's temp-and-rename.
 * playlist_choose_variant picks a variant from the attributes any parser collected, and
 * WriteNativeSingle writes a one-entry file in the layout Parse reads back.
 */
#include "engine/playlist/playlist_parser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineMax = 4096;  // longest line kept; longer ones are cut
const char kNativeHeader[] = "#KAVO-PLAYLIST";

// A null on either side compares unequal, so a missing value reads as false rather than being
// dereferenced.
bool equals_ignore_case(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

bool playlist_write_file(const std::string& path, const std::string& text)
{
    // Write beside the target and rename over it, so a crash mid-write
    // leaves the old playlist rather than a truncated one.
    std::string temp = path + ".tmp";
    // O_TRUNC discards a temporary left by an earlier failed write; the 0666 mode is still reduced
    // by the process umask.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may accept fewer bytes than asked, so it loops until all are written; a zero or
    // negative return removes the temporary and leaves the target untouched.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += size_t(n);
    }
    // close can report a deferred write error, so it is checked before the rename replaces the
    // target in one step.
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

CPlaylistParser::CPlaylistParser() = default;

CPlaylistParser::~CPlaylistParser()
{
    // A native playlist changed without saving is written back, never lost.
    if (!_path.empty())
        Save(_path.c_str());
}

void CPlaylistParser::ResetEntries()
{
    _entries.clear();
    _variants.clear();
    _variant_attributes.clear();
    _key_uris.clear();
    _maps.clear();
    _is_variant = false;
    _total_duration = 0;
    _total_size = 0;
}

void CPlaylistParser::FillSegment(const Entry& entry, SegmentInfo* out) const
{
    out->uri = entry.uri.c_str();
    out->duration_ms = entry.duration_ms;
    out->start_ms = entry.start_ms;
    out->size = entry.size;
    out->offset = entry.offset;
    out->flag = entry.flag;
    out->reserved = 0;
    out->range_start = entry.range_start;
    out->range_length = entry.range_length;
    out->key_number = entry.key_number;
    memcpy(out->key_iv, entry.key_iv, sizeof(out->key_iv));
    out->map_number = entry.map_number;
}

bool CPlaylistParser::Parse(const char* path)
{
    // Entries are cleared before any check, so a failed parse leaves an empty list, not the
    // previous one.
    ResetEntries();
    if (!path)
        return false;
    _path = path;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The reader's buffered state belongs to the file read before, so it is reset before reading
    // this one.
    _reader.reset();
    char line[kLineMax];
    // An empty file, or any first line other than the exact header, is refused.
    if (ReadLine(&_reader, fd, line, sizeof(line)) == 0 || strcmp(line, kNativeHeader) != 0) {
        close(fd);
        return false;
    }
    // Tag values wait in pending_* until the next address line; running_* sum the earlier entries.
    // Entries of 1000 ms/500 B and 2000 ms/700 B give the second start_ms 1000 and offset 500, and
    // totals of 3000 and 1200.
    int64_t pending_duration = 0, pending_size = 0;
    int64_t running_duration = 0, running_size = 0;
    while (ReadLine(&_reader, fd, line, sizeof(line)) > 0) {
        if (playlist_starts_with(line, "#EXT-KAVO-OPTS:")) {
            pending_size = playlist_parse_int(line + strlen("#EXT-KAVO-OPTS:"));
        } else if (playlist_starts_with(line, "#EXTINF:")) {
            // A negative duration is clamped to 0, so later start times never move backwards.
            pending_duration = std::max<int64_t>(playlist_parse_int(line + strlen("#EXTINF:")), 0);
        } else if (playlist_starts_with(line, "#EXT-KAVO-HTTPRANGE:")) {
            _http_range = equals_ignore_case(line + strlen("#EXT-KAVO-HTTPRANGE:"), "true");
        } else if (line[0] != '#') {
            Entry entry;
            entry.uri = line;
            entry.duration_ms = pending_duration;
            entry.start_ms = running_duration;
            entry.size = pending_size;
            entry.offset = running_size;
            entry.flag = true;
            running_duration += pending_duration;
            running_size += pending_size;
            pending_duration = pending_size = 0;
            _entries.push_back(std::move(entry));
        }
    }
    _total_duration = running_duration;
    _total_size = running_size;
    _seek_mode.clear();
    close(fd);
    return true;
}

bool CPlaylistParser::ExportLocal(const char*, const char*) { return false; }

bool CPlaylistParser::SetSegmentUri(int index, const char* uri)
{
    if (index < 0 || index >= GetSegmentCount() || !uri)
        return false;
    _entries[0].uri = uri;
    return true;
}

bool CPlaylistParser::GetSegment(int index, SegmentInfo* out) const
{
    if (index < 0 || index >= GetSegmentCount() || !out)
        return false;
    FillSegment(_entries[0], out);
    return true;
}

bool CPlaylistParser::GetVariant(int index, VariantInfo* out) const
{
    if (!_is_variant || index < 0 || index >= int(_variants.size()) || !out)
        return false;
    out->uri = _variants[size_t(index)].c_str();
    out->bandwidth = 0;
    out->one = 1;
    out->reserved = 0;
    return true;
}

void CPlaylistParser::SetHttpRange(const char*, bool value) { _http_range = value; }

void CPlaylistParser::SetRedirectUrl(const char*, const char*) {}

bool CPlaylistParser::Save(const char* path)
{
    // Nothing is written unless an entry changed, so the destructor's save does nothing for an
    // untouched playlist.
    if (!_dirty || !path || !*path)
        return false;
    std::string text = "#KAVO-PLAYLIST\n";
    char numbers[128];
    for (const Entry& entry : _entries) {
        // Each entry's duration and size tags come before its address, the order Parse expects;
        // start and offset are left out because Parse recomputes them.
        snprintf(numbers, sizeof(numbers), "#EXTINF: %" PRId64 ",\n#EXT-KAVO-OPTS: %" PRId64 ",\n", entry.duration_ms,
                 entry.size);
        text += numbers;
        text += entry.uri;
        text += "\n";
    }
    text += _http_range ? "#EXT-KAVO-HTTPRANGE:true\n" : "#EXT-KAVO-HTTPRANGE:false\n";
    text += "#KAVO-ENDLIST\n";
    return playlist_write_file(path, text);
}

void CPlaylistParser::UpdateSegment(int index, int64_t duration_ms, int64_t start_ms, int64_t size, int64_t offset)
{
    if (index < 0 || index >= GetSegmentCount())
        return;
    Entry& entry = _entries[size_t(index)];
    // A zero total is not reduced first. The entry from WriteNativeSingle (duration 0), updated to
    // 60000, gives a total of 60000. A total of 5000 with an entry going from 2000 to 3000 gives
    // 6000.
    if (_total_duration != 0)
        _total_duration -= entry.duration_ms;
    _total_duration += duration_ms;
    // The byte total follows the entry too: a resource first written with an
    // unknown size gets its real size here, and progress is measured by it.
    _total_size += size - entry.size;
    entry.duration_ms = duration_ms;
    entry.start_ms = start_ms;
    entry.size = size;
    entry.offset = offset;
    _dirty = true;
    // The dirty flag stays set when the save fails, so a later Save or the destructor writes
    // again.
    if (!_path.empty() && Save(_path.c_str()))
        _dirty = false;
}

int playlist_choose_variant(const CPlaylistParser& list, int max_height, int64_t max_bandwidth)
{
    int count = list.GetVariantCount();
    if (count <= 0)
        return -1;
    // Without limits, the first variant is returned and no attributes are read.
    if (max_height <= 0 && max_bandwidth <= 0)
        return 0;
    int best = -1, lowest = 0;
    VariantAttributes best_attributes, lowest_attributes;
    // The lowest starts as variant 0 and only a strictly lower bandwidth replaces it, so among
    // ties the earliest variant stays.
    list.GetVariantAttributes(0, &lowest_attributes);
    for (int i = 0; i < count; i++) {
        VariantAttributes attributes;
        list.GetVariantAttributes(i, &attributes);
        if (attributes.bandwidth < lowest_attributes.bandwidth) {
            lowest = i;
            lowest_attributes = attributes;
        }
        // A variant that does not state its height or bandwidth is taken
        // to fit: nothing says it does not.
        bool fits = (max_height <= 0 || attributes.height <= max_height) &&
                    (max_bandwidth <= 0 || attributes.bandwidth <= max_bandwidth);
        if (!fits)
            continue;
        // With limits of 720 and 3000000, variants (1080, 5000000), (720, 2500000) and (480,
        // 2500000) give 1: the first does not fit, and the third ties on bandwidth but is shorter.
        if (best < 0 || attributes.bandwidth > best_attributes.bandwidth ||
            (attributes.bandwidth == best_attributes.bandwidth && attributes.height > best_attributes.height)) {
            best = i;
            best_attributes = attributes;
        }
    }
    // With a bandwidth limit of 1000000 nothing in that example fits, and the lowest is index 1,
    // the first of the two tied at 2500000.
    return best >= 0 ? best : lowest;
}

bool WriteNativeSingle(CPlaylistParser* parser, const char* path, const char* uri, int64_t size)
{
    if (!parser || !path || !uri)
        return false;
    char numbers[96];
    // The duration is written as 0 and the lines follow Save's layout, so Parse reads the file
    // back; the parser itself only supplies its range flag and is not changed.
    snprintf(numbers, sizeof(numbers), "#EXTINF: 0,\n#EXT-KAVO-OPTS: %" PRId64 ",\n", size);
    std::string text = "#KAVO-PLAYLIST\n";
    text += numbers;
    text += uri;
    text += parser->GetHttpRange() ? "\n#EXT-KAVO-HTTPRANGE:true" : "\n#EXT-KAVO-HTTPRANGE:false";
    text += "\n#KAVO-ENDLIST\n";
    return playlist_write_file(path, text);
}
