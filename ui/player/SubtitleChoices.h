// The subtitles the user chose for each video, kept in memory for the run:
// the same video opened again shows what was chosen for it. And the sidecar
// rule: a subtitle file beside a local video, named like it, shows when
// nothing was chosen. No widgets. GUI thread only.
#pragma once

#include "app/content/Video.h"

#include <QString>

#include <optional>
#include <string>

namespace SubtitleChoices {

struct Choice {
    enum Kind { Off, Track, File };
    Kind kind = Off;
    int track = -1;    // the input's track id, for Track
    std::string path;  // the file, for File
};

// The file dialog's filter: the kinds the engine reads, then everything.
QString fileDialogFilter();
// Whether `path` names a subtitle file by its suffix.
bool isSubtitleName(const QString& path);

// The key a video's choice is kept under: its video id for a service
// video, else its path or address. Empty for a record with neither.
std::string keyOf(const Video& video);

// The name a track has in the menu: its title, with its language when that
// says more; the language alone; or "字幕 <ordinal>".
QString trackName(const QString& title, const QString& language, int ordinal);

void keep(const std::string& key, const Choice& choice);
// The choice kept for `key`, if one was made in this run.
std::optional<Choice> find(const std::string& key);
// Forgets every choice (tests).
void clear();

// The subtitle file beside the local video `path`: "name.srt", ".ass",
// ".ssa" or ".sub" (any case) for the video "name.mp4", else one with a
// language between, "name.zh.srt" (Chinese first, then by name). Empty for
// a web address or when there is none.
std::string sidecarFor(const std::string& path);

}  // namespace SubtitleChoices
