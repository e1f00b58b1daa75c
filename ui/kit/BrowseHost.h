// How the screens reach the application: the host's two panel slots and the
// screens built elsewhere (player, detail screen). Set once at launch by the
// application's screens; tests set their own. Main thread only.
#pragma once

#include "app/content/Video.h"

#include <functional>

class AppScreens;
class ViewController;
class ScreenHost;

namespace BrowseHost {

void set(ScreenHost* host, AppScreens* screens);
// The shell hosting the screens, or nullptr before launch.
ScreenHost* host();
AppScreens* screens();

// Opens the screen in the list panel (replacing the one shown) / closes it.
void showVideoListView(ViewController* screen, bool animated);
void dismissVideoListView(bool animated);
void hideVideoListView();
bool isVideoInfoViewOpen();

// What a tap on a video does once it is decided to leave the list: play at
// once when the "autoFullScreen" setting is on (the list panel hides first),
// otherwise open the video's detail screen in the detail panel.
void openVideo(const VideoPtr& video, ViewController* holder);
// Opens the video's detail screen whatever "autoFullScreen" says, listing
// what `related` gives beside it instead of the holder's videos.
void openVideoInfo(const VideoPtr& video, ViewController* holder, std::function<VideoList()> related);

// Cancels every queued request of both web clients (pictures first).
void cancelAllRequests();

}  // namespace BrowseHost
