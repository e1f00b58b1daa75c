// The M3U8 dialect with the engine's own "#EXT-KAVO-" tags: seek mode, HTTP
// headers for the segment requests, entry sizes, the origin's range support
// and the playlist's URL after redirects.
#pragma once

#include "engine/playlist/playlist_parser.h"

class CM3U8Parser : public CPlaylistParser {
public:
    CM3U8Parser() = default;

    // True when the file starts with "#EXTM3U" and holds at least one entry
    // or one variant. False also for parts encrypted in a way the engine
    // cannot decrypt (SAMPLE-AES, an unknown method, AES-128 without a key
    // address or with an unreadable IV): such a playlist is refused.
    bool Parse(const char* path) override;
    // Writes a copy whose entries name local files "<prefix>N.ts" (prefix:
    // `base` up to its last "/", or none), titles dropped, and one extra
    // one-second entry before "#EXT-X-ENDLIST". Lines end in CR LF.
    bool ExportLocal(const char* out_path, const char* base) override;
    bool SetSegmentUri(int index, const char* uri) override;
    bool GetSegment(int index, SegmentInfo* out) const override;
    // Also appends the tag to the playlist file at `path`, so a local copy
    // remembers whether the origin honours ranges.
    void SetHttpRange(const char* path, bool value) override;
    // Keeps `url` and appends it as a tag to the file at `path`.
    void SetRedirectUrl(const char* path, const char* url) override;
    int GetKind() const override { return 1; }
    bool Save(const char*) override { return false; }
    void UpdateSegment(int, int64_t, int64_t, int64_t, int64_t) override {}

    int32_t GetTargetDuration() const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return _target_duration;
    }
    int32_t GetMediaSequence() const { return _media_sequence; }
    bool GetEndList() const
    {
        std::lock_guard<std::mutex> hold(_entries_lock);
        return _end_list;
    }
    // A list typed VOD never changes, whether or not it ends its list.
    bool IsOpenEnded() const override { return !GetEndList() && !_vod; }

    // Takes from `fresh` (this live playlist fetched again and parsed, its
    // addresses as written, resolved here against `base`) the parts this
    // list lacks: those numbered from the next media sequence on, and never
    // one whose address (and byte range) is already here. They are appended
    // with their keys and sections, a part after a gap in the numbering or
    // after another section starting a new stream, and `fresh`'s end of
    // list taken over. `text` receives the lines that add the same to a
    // kept copy of this playlist. Returns the number of parts appended.
    // Any thread; readers of the entries may run meanwhile.
    int AppendNewer(const CM3U8Parser& fresh, const std::string& base, std::string* text);

protected:
    ~CM3U8Parser() override = default;

private:
    void ParseHeaderTag(const char* value);

    int32_t _target_duration = 0;
    int32_t _media_sequence = 0;
    bool _end_list = false;
    bool _vod = false;  // "#EXT-X-PLAYLIST-TYPE:VOD"
    int64_t _next_sequence = 0;  // the media sequence number a part appended next would have
};
