// Every process-wide notification the application posts, with the C++ type
// of each payload key. Observers read payloads with payloadOf(), which
// treats a value of another type like a missing key instead of throwing.
#pragma once

#include "app/content/Video.h"
#include "platform/NotificationCenter.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

class Downloading;
using DownloadingPtr = std::shared_ptr<Downloading>;
using DownloadingList = std::vector<DownloadingPtr>;

namespace Notifications {

// Payload: none. Shows the microblog log-in panel, or "已登陆" when logged in.
constexpr const char* kLogin = "notify_login";
// Payload: none. Posted on the main thread when the application's microblog
// engine has logged in, logged out or found its authorisation expired;
// observers read the engine's state again.
constexpr const char* kLogInStateChanged = "notify_login_state_changed";
// User information kVideoListKey: VideoList or DownloadingList (the current play list).
constexpr const char* kPlayList = "notify_playlist";
constexpr const char* kVideoListKey = "videoList";
// User information kPlayVideoKey: VideoPtr (the video now playing).
constexpr const char* kPlayVideo = "notify_playVideo";
constexpr const char* kPlayVideoKey = "PlayVideo";
// Payload: none. Walk the current play list.
constexpr const char* kPlayPre = "notify_playPre";
constexpr const char* kPlayNext = "notify_playNext";
// Payload: none. The player embedded in the detail screen reached its end.
constexpr const char* kPlayNextMini = "notify_playNext_mini";
// Payload: none. The overlay closes its video.
constexpr const char* kCloseVideo = "notify_cloesVideo";
// Object: the sender. User information, after a toggle only,
// kDownloadingChangedKey: DownloadingPtr (the changed record).
constexpr const char* kDownloadingChanged = "notify_downloading_changed";
constexpr const char* kDownloadingChangedKey = "1";
// Object: the download queue; user information as the queue documents it
// (record id, state, speed, progress, duration, size).
constexpr const char* kDownloadingStatusChanged = "notify_downloadingstatus_changed";
// Object: the sender. A favourite was added or removed.
constexpr const char* kOfflineCollectChanged = "notify_offlineCollect_changed";
// Payload: none. The user's channels changed.
constexpr const char* kChannelAddChanged = "notify_channelAdd_changed";
// Payload: none. The comments of the detail screen are to be read again.
constexpr const char* kRefreshComment = "notify_refresh_comment";
// Payload: none. The detail screen could not play its video.
constexpr const char* kThisVideoPlayFail = "notify_this_video_play_fail";

// The value under key as a T, or nullptr when the key is missing or holds
// another type.
template <typename T>
const T* payloadOf(const platform::Notification& note, const std::string& key) {
    auto it = note.userInfo.find(key);
    if (it == note.userInfo.end())
        return nullptr;
    return std::any_cast<T>(&it->second);
}

}  // namespace Notifications
