// Copying a queued playlist into its record's folder. The source stays where
// it is: a player may be about to open it (the detail screen writes it, plays
// the advertisement, then the video). The copy is written under a temporary
// name and renamed into place, so the destination is either whole or absent:
// a copy cut short (a full disk) leaves nothing a later try would take for
// done.
#pragma once

#include <functional>
#include <string>

namespace playlist_copy {

// Copies the bytes of the regular file `from` into `to` (created or
// truncated); false with errno set when any step failed or `from` is no
// regular file. `to` may then hold part of the bytes.
using CopyStep = std::function<bool(const std::string& from, const std::string& to)>;

bool copyFileBytes(const std::string& from, const std::string& to);

// Copies `source` to `destination` through a temporary file beside it; true
// when `destination` holds the whole file. On failure `destination` is as it
// was and nothing temporary is left. `source` is never changed.
bool copyIntoPlace(const std::string& source, const std::string& destination, const CopyStep& copy = copyFileBytes);

}  // namespace playlist_copy
