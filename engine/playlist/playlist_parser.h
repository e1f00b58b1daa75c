// The playlist model and the parser of the engine-native "#KAVO-PLAYLIST"
// format, which wraps one media resource. CM3U8Parser (m3u8_parser.h) derives
// from it and reads the M3U8 dialect into the same model.
//
// A parser is filled once by the thread that opens the playlist and then
// read; two changes come later: UpdateSegment, by the download job's thread,
// while nobody iterates the entries, and the entries a live playlist's reload
// appends (CM3U8Parser::AppendNewer), while players read. The entry, key and
// section lists are therefore under `_entries_lock`, and kept in deques: an
// append never moves an entry, so borrowed URIs stay valid.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/playlist/playlist_text.h"
#include "engine/support/ref_count.h"

// One entry as handed to callers. `uri` is borrowed from the parser: valid
// while the parser lives and the entry's URI is not replaced.
struct SegmentInfo {
    const char* uri = nullptr;
    int64_t duration_ms = 0;
    int64_t start_ms = 0;    // sum of the durations of all earlier entries
    int64_t size = 0;        // bytes, 0 when unknown
    int64_t offset = 0;      // sum of the sizes of all earlier entries
    bool flag = false;       // discontinuity / server-seek / native entry
    int32_t reserved = 0;
    // A part that is a byte range of its resource ("#EXT-X-BYTERANGE"):
    // `range_length` bytes from `range_start`; 0 when the part is the
    // whole resource.
    int64_t range_start = 0;
    int64_t range_length = 0;
    // An AES-128 encrypted part ("#EXT-X-KEY:METHOD=AES-128"): the number of
    // its key (GetKeyUri), -1 when the part is not encrypted, and the CBC
    // initial vector (the tag's IV, or the part's sequence number).
    int32_t key_number = -1;
    uint8_t key_iv[16] = {};
    // A fragmented MP4 part ("#EXT-X-MAP"): the number of the initialisation
    // section that must precede its bytes (GetMap), -1 when it needs none.
    int32_t map_number = -1;
};

// The initialisation section of fragmented MP4 parts: an address, and the
// byte range of it when the section is part of a larger file (length 0:
// the whole resource).
struct MapInfo {
    const char* uri = nullptr;  // borrowed, like SegmentInfo::uri
    int64_t range_start = 0;
    int64_t range_length = 0;
};

// What a variant's "#EXT-X-STREAM-INF:" attribute list tells of it; zeros
// and empty strings for what it leaves out.
struct VariantAttributes {
    int64_t bandwidth = 0;  // bits per second, peak
    int32_t width = 0;
    int32_t height = 0;
    std::string codecs;
    std::string audio;  // the GROUP-ID of its audio renditions
};

// One "#EXT-X-STREAM-INF:" URI. Its attributes are read apart
// (GetVariantAttributes); the words here keep their fixed values.
struct VariantInfo {
    const char* uri = nullptr;  // borrowed, like SegmentInfo::uri
    int32_t bandwidth = 0;
    int32_t one = 1;
    int32_t reserved = 0;
};

class CPlaylistParser : public RefCountImpl {
public:
    CPlaylistParser();

    // Reads the playlist at `path`; resets the entries first. False when the
    // file cannot be opened or its first line is not the format's header.
    virtual bool Parse(const char* path);
    // Native playlists have nothing to export: false.
    virtual bool ExportLocal(const char* out_path, const char* base);
    // Replaces an entry's URI with a copy; false for a bad index or null uri.
    // A native playlist holds one entry: every valid index addresses it.
    virtual bool SetSegmentUri(int index, const char* uri);
    virtual bool GetSegment(int index, SegmentInfo* out) const;
    virtual bool IsVariant() const { return _is_variant; }
    virtual bool GetVariant(int index, VariantInfo* out) const;
    // False unless a variant playlist and 0 <= index < variant count.
    bool GetVariantAttributes(int index, VariantAttributes* out) const
    {
        if (!_is_variant || index < 0 || size_t(index) >= _variant_attributes.size() || !out)
            return false;
        *out = _variant_attributes[size_t(index)];
        return true;
    }
    int32_t GetVariantCount() const { return _is_variant ? int32_t(_variants.size()) : 0; }
    virtual int32_t GetSegmentCount() const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return int32_t(_entries.size());
    }
    virtual int64_t GetTotalDuration() const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return _total_duration;
    }
    virtual int64_t GetTotalSize() const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return _total_size;
    }
    // True for a playlist that may still grow: a live or event M3U8 without
    // "#EXT-X-ENDLIST". A native playlist never grows.
    virtual bool IsOpenEnded() const { return false; }
    // Borrowed strings, or null.
    virtual const char* GetSeekMode() const { return _seek_mode.empty() ? nullptr : _seek_mode.c_str(); }
    virtual const char* GetHeader1() const { return _header1.empty() ? nullptr : _header1.c_str(); }
    virtual const char* GetHeader2() const { return _header2.empty() ? nullptr : _header2.c_str(); }
    virtual bool GetHttpRange() const { return _http_range; }
    // Native: sets the flag only (the flag is written by Save).
    virtual void SetHttpRange(const char* path, bool value);
    // Native: nothing.
    virtual void SetRedirectUrl(const char* path, const char* url);
    virtual const char* GetRedirectUrl() const
    {
        return _redirect_url.empty() ? nullptr : _redirect_url.c_str();
    }
    virtual int GetKind() const { return 0; }
    // Native: rewrites `path` when entries changed since the last save;
    // true when it wrote. The file is replaced whole, never half-written.
    virtual bool Save(const char* path);
    // Native: replaces an entry's numbers, corrects the totals and saves at
    // once. M3U8: nothing.
    virtual void UpdateSegment(int index, int64_t duration_ms, int64_t start_ms, int64_t size, int64_t offset);

    const std::string& GetPath() const { return _path; }

    // The distinct key addresses of the encrypted parts, in order of first
    // use; a part's key_number indexes them. Null for a bad number.
    int32_t GetKeyCount() const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return int32_t(_key_uris.size());
    }
    const char* GetKeyUri(int number) const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return number >= 0 && size_t(number) < _key_uris.size() ? _key_uris[size_t(number)].c_str() : nullptr;
    }
    // Replaces a key address (resolved against the playlist's address).
    void SetKeyUri(int number, const std::string& uri)
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        if (number >= 0 && size_t(number) < _key_uris.size())
            _key_uris[size_t(number)] = uri;
    }

    // The distinct initialisation sections, in order of first use; a part's
    // map_number indexes them. False for a bad number.
    int32_t GetMapCount() const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return int32_t(_maps.size());
    }
    bool GetMap(int number, MapInfo* out) const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        if (number < 0 || size_t(number) >= _maps.size() || !out)
            return false;
        const Map& map = _maps[size_t(number)];
        out->uri = map.uri.c_str();
        out->range_start = map.range_start;
        out->range_length = map.range_length;
        return true;
    }
    // Replaces a section's address (resolved against the playlist's address).
    void SetMapUri(int number, const std::string& uri)
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        if (number >= 0 && size_t(number) < _maps.size())
            _maps[size_t(number)].uri = uri;
    }

protected:
    ~CPlaylistParser() override;

    struct Entry {
        std::string uri;
        int64_t duration_ms = 0;
        int64_t start_ms = 0;
        int64_t size = 0;
        int64_t offset = 0;
        bool flag = false;
        int64_t range_start = 0;
        int64_t range_length = 0;
        int32_t key_number = -1;
        uint8_t key_iv[16] = {};
        int32_t map_number = -1;
    };
    struct Map {
        std::string uri;
        int64_t range_start = 0;
        int64_t range_length = 0;
        bool operator==(const Map& other) const
        {
            return uri == other.uri && range_start == other.range_start && range_length == other.range_length;
        }
    };

    void ResetEntries();
    void FillSegment(const Entry& entry, SegmentInfo* out) const;

    std::string _path;
    mutable std::mutex _entries_lock;  // guards the entries, keys, sections and totals once the parse is done
    std::deque<Entry> _entries;
    std::vector<std::string> _variants;
    std::vector<VariantAttributes> _variant_attributes;  // one per variant
    std::deque<std::string> _key_uris;
    std::deque<Map> _maps;
    bool _is_variant = false;
    int64_t _total_duration = 0;  // milliseconds
    int64_t _total_size = 0;      // bytes
    std::string _seek_mode;
    std::string _header1;  // sent as the segments' User-Agent
    std::string _header2;  // handed to the HTTP client as its extra header
    bool _http_range = false;
    std::string _redirect_url;
    bool _dirty = false;
    LineReader _reader;
};

// The variant to play of a master playlist: the one of the highest
// bandwidth (then height) among those no taller than `max_height` and not
// above `max_bandwidth` (0: no limit); when none fits, the lowest. Without
// limits, the first variant. -1 for a list without variants.
int playlist_choose_variant(const CPlaylistParser& list, int max_height, int64_t max_bandwidth);

// Writes a one-entry native playlist for a plain media resource: duration 0
// (filled in later with UpdateSegment), `size` bytes, the parser's range flag.
bool WriteNativeSingle(CPlaylistParser* parser, const char* path, const char* uri, int64_t size);

// Opens `path` for a playlist rewrite through a temporary file; see the .cpp.
bool playlist_write_file(const std::string& path, const std::string& text);
