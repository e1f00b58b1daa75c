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

    int32_t GetTargetDuration() const { return _target_duration; }
    int32_t GetMediaSequence() const { return _media_sequence; }
    bool GetEndList() const { return _end_list; }

protected:
    ~CM3U8Parser() override = default;

private:
    void ParseHeaderTag(const char* value);

    int32_t _target_duration = 0;
    int32_t _media_sequence = 0;
    bool _end_list = false;
};
