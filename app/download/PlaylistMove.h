// Moving a queued playlist into its record's folder. A rename moves it at
// once; across file systems it is copied under a temporary name and renamed
// into place, so the destination is either whole or absent: a copy cut short
// (a full disk) leaves nothing behind that a later try would take for done.
#pragma once

#include <functional>
#include <string>

namespace playlist_move {

// Copies the bytes of `from` into `to` (created or truncated); false with
// errno set when any step failed. `to` may then hold part of the bytes.
using CopyStep = std::function<bool(const std::string& from, const std::string& to)>;

bool copyFileBytes(const std::string& from, const std::string& to);

// Moves `source` to `destination`; true when `destination` now holds the
// whole file and `source` is gone (or could not be removed after the copy).
// On failure `destination` does not exist and `source` is untouched.
bool moveFile(const std::string& source, const std::string& destination, const CopyStep& copy = copyFileBytes);

}  // namespace playlist_move
