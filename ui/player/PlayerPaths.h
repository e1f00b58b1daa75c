// The rules about paths and addresses the player screen follows: what plays
// directly, which playlists are the player's own to delete, the end time a
// live address names, the title without its "视频" prefix. No widgets.
#pragma once

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/support/ref_count.h"

#include <cstdint>
#include <optional>
#include <string>

namespace PlayerPaths {

bool endsWith(const std::string& text, const std::string& suffix);
// "http://" or "https://", in any case, followed by something.
bool isWebAddress(const std::string& path);
// 1 (the playlist player) for playlists ending in "m3u8": local ones, and
// web ones, which the engine fetches into webPlaylistFolder. 0 (direct,
// FFmpeg's own reader) for everything else, and for a local playlist whose
// entries are all local files.
int mediaTypeFor(const std::string& path);
// The folder of the player's own where the engine keeps a web playlist and
// its entries while it plays (the same folder for the same address), or
// empty when `path` is not a web playlist.
std::string webPlaylistFolder(const std::string& path);
// Plays without asking the service: a web address, or a local file that
// exists (a downloaded or prepared playlist, the user's own file).
bool playsDirectly(const std::string& path);
// A playlist the player wrote itself: under the video cache folder.
bool isOwnTemporaryPlaylist(const std::string& path);
// Deletes a playlist of the player's own and its folder of segments (for a
// web playlist: its webPlaylistFolder), unless a download record refers to it: the streaming job, when the shared manager
// has one, is stopped and removed first. The stop may wait on the job, so
// this runs on the EngineCloser's thread, after the player's own close, and
// returns at once.
void removeTemporaryPlaylist(const std::string& path, RefPtr<VPlaylistCatchManager> manager);
// The playlist the player writes for the parts of `videoId`.
std::string temporaryPlaylistPath(int videoId);
// Removes a playlist left by an earlier run for `videoId` (its part
// addresses may have expired), unless a download record refers to it.
void removeStalePlaylist(int videoId);
// The end (seconds since 1970) a live address names with "end=", or nothing
// when it names none.
std::optional<int64_t> liveEndTime(const std::string& url);
// The title without a leading "视频：", "视频-", "视频:" or "视频".
std::string titleWithoutPrefix(const std::string& title);

}  // namespace PlayerPaths
