/*
 * Keeps one delegate and one AppScreens in file-level globals, set together by set(), so screens
 * can open and close panels without holding either. Each call checks for null, so calls made
 * before set() do nothing. openVideo either plays at once or opens a detail panel, depending on
 * the stored autoFullScreen setting.
 */
#include "BrowseHost.h"

#include "AppScreens.h"
#include "VexaVideoHDAppDelegate.h"
#include "content/WebApi.h"
#include "content/WebImageApi.h"
#include "store/DatabaseHelper.h"
#include "platform/Log.h"

#include <QPointer>

namespace {
VexaVideoHDAppDelegate* g_delegate = nullptr;
AppScreens* g_screens = nullptr;
}  // namespace

namespace BrowseHost {

void set(VexaVideoHDAppDelegate* delegate, AppScreens* screens) {
    g_delegate = delegate;
    g_screens = screens;
}

VexaVideoHDAppDelegate* delegate() { return g_delegate; }
AppScreens* screens() { return g_screens; }

void showVideoListView(ViewController* screen, bool animated) {
    if (g_delegate)
        g_delegate->showVideoListView(screen, animated);
}

void dismissVideoListView(bool animated) {
    if (g_delegate)
        g_delegate->dismissVideoListView(animated);
}

// The list is hidden only when the delegate reports a channel popover.
void hideVideoListView() {
    if (g_delegate && g_delegate->channelPopover())
        g_delegate->hideVideoListView();
}

bool isVideoInfoViewOpen() { return g_delegate && g_delegate->popover(); }

void openVideo(const VideoPtr& video, ViewController* holder) {
    if (!video)
        return;
    if (g_delegate)
        g_delegate->setParentViewController(holder);
    // With autoFullScreen on, the list is hidden and the video goes straight to the player. A
    // video no screen can play is only logged, and no detail panel is shown instead.
    if (DatabaseHelper().getSettingStats("autoFullScreen")) {
        hideVideoListView();
        if (g_screens && g_screens->playVideo(video, holder))
            return;
        platform::logLine("no player to play the video");
        return;
    }
    ViewController* detail = g_screens ? g_screens->createVideoInfo(video, holder) : nullptr;
    if (detail && g_delegate)
        g_delegate->showVideoInfoView(detail, true);
}

void cancelAllRequests() {
    WebImageApi::cancelAll();
    WebApi::cancelAll();
}

}  // namespace BrowseHost
