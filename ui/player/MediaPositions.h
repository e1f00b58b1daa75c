// Where each file or address opened by itself (the command line, a dialog,
// a drop) was left, so it resumes there as a service video resumes from
// the history: milliseconds, or -1 once watched to its end. Kept in the
// data folder as a small JSON list, the most recent first and bounded to
// kMaxEntries; a missing or damaged file reads as empty and is replaced
// whole on the next write, never patched. GUI thread only.
#pragma once

#include "app/content/Video.h"

#include <string>

namespace MediaPositions {

constexpr size_t kMaxEntries = 300;

// The file, in the data folder.
std::string filePath();

// The key a record is kept under: its address when the record is nothing
// but an address (as a file opened by itself is), else empty: a service
// video keeps its place in the history instead.
std::string keyOf(const Video& video);

// The place kept for `key`: milliseconds, -1 when watched to its end, 0
// when none is kept.
int positionOf(const std::string& key);

// Keeps `positionMs` for `key` as the most recent entry; false when the
// file could not be written.
bool keep(const std::string& key, int positionMs);

}  // namespace MediaPositions
