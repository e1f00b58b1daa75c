// The sample media the service hands out: a few short clips made with the
// ffmpeg command-line tool the first time a media folder is used, then reused
// by every later start (the folder is a cache; a manifest written last marks
// it complete).
#pragma once

#include <string>
#include <vector>

struct MediaSegment {
    std::string file;   // path relative to the media folder
    double seconds = 0; // play time of the segment
};

struct MediaClip {
    std::string name;                // "a", "b", ...: folder name under the media folder
    double seconds = 0;              // play time of the whole clip
    std::vector<MediaSegment> hls;   // MPEG-TS segments in order (index.m3u8 lists them)
    std::vector<MediaSegment> parts; // FLV parts with keyframe index, served as ".hlv"
};

class MediaLibrary {
public:
    // Makes sure `dir` holds the complete media set, generating it when it is
    // missing or stale. Safe when several services share one folder: each
    // generates into a private folder and moves it into place in one rename.
    // Blocks for the generation (a few seconds); false with `error` set when
    // ffmpeg is missing or fails.
    bool prepare(const std::string& dir, std::string* error);

    const std::string& dir() const { return _dir; }
    std::string path(const std::string& relative) const { return _dir + "/" + relative; }

    // Programme clips, picked by item id (id modulo count); never empty after prepare.
    const std::vector<MediaClip>& clips() const { return _clips; }
    const MediaClip& clipFor(long long id) const;
    // The short clip used as head advertisement.
    const MediaClip& adClip() const { return _ad; }

private:
    bool load(const std::string& dir);

    std::string _dir;
    std::vector<MediaClip> _clips;
    MediaClip _ad;
};
