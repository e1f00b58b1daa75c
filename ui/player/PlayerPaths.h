// The rules about paths and addresses the player screen follows: what plays
// directly, which playlists are the player's own to delete, the end time a
// live address names, the title without its "视频" prefix. No widgets.
#pragma once

#include "download/VPlaylistCatchManager.h"
#include "support/ref_count.h"

#include <cstdint>
#include <optional>
#include <string>

namespace PlayerPaths {

bool endsWith(const std::string& text, const std::string& suffix);
// "http://" or "https://", in any case, followed by something.
bool isWebAddress(const std::string& path);
// 1 (the playlist player) for local paths ending in "m3u8", else 0 (direct).
int mediaTypeFor(const std::string& path);
// Plays without asking the service: a web address, or a local file that
// exists (a downloaded or prepared playlist, the user's own file).
bool playsDirectly(const std::string& path);
// A playlist the player wrote itself: under the video cache folder.
bool isOwnTemporaryPlaylist(const std::string& path);
// Deletes a playlist of the player's own and its folder of segments, unless
// a download record refers to it: the streaming job, when the shared manager
// has one, is stopped and removed first. The stop may wait on the job, so
// this runs on a worker thread and returns at once.
void removeTemporaryPlaylist(const std::string& path, RefPtr<VPlaylistCatchManager> manager);
// Removes a playlist left by an earlier run for `videoId` (its part
// addresses may have expired), unless a download record refers to it.
void removeStalePlaylist(int videoId);
// The end (seconds since 1970) a live address names with "end=", or nothing
// when it names none.
std::optional<int64_t> liveEndTime(const std::string& url);
// The title without a leading "视频：", "视频-", "视频:" or "视频".
std::string titleWithoutPrefix(const std::string& title);

}  // namespace PlayerPaths
