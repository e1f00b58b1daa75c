/*
 * The host and screens given to set() are kept in two file-scope pointers that every function
 * reads. Any call made before set(), or after set() with nulls, skips the steps that need them.
 * openVideo reads the "autoFullScreen" setting on each call to choose between playing the video
 * and opening its detail screen; openVideoInfo always opens the detail screen.
 */
#include "ui/kit/BrowseHost.h"

#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Log.h"
#include "ui/kit/AppScreens.h"
#include "ui/kit/RelatedVideosSource.h"
#include "ui/kit/ScreenHost.h"
#include "ui/kit/ViewController.h"

#include <QPointer>

namespace {
ScreenHost* g_host = nullptr;
AppScreens* g_screens = nullptr;
}  // namespace

namespace BrowseHost {

void set(ScreenHost* host, AppScreens* screens) {
    g_host = host;
    g_screens = screens;
}

ScreenHost* host() { return g_host; }
AppScreens* screens() { return g_screens; }

void showVideoListView(ViewController* screen, bool animated) {
    if (g_host)
        g_host->showVideoListView(screen, animated);
}

void dismissVideoListView(bool animated) {
    if (g_host)
        g_host->dismissVideoListView(animated);
}

void hideVideoListView() {
    // Asks the host to hide only when the list panel is open.
    if (g_host && g_host->isVideoListViewOpen())
        g_host->hideVideoListView();
}

bool isVideoInfoViewOpen() { return g_host && g_host->isVideoInfoViewOpen(); }

void openVideo(const VideoPtr& video, ViewController* holder) {
    if (!video)
        return;
    if (g_host)
        g_host->setParentViewController(holder);
    // The setting is read afresh through a new DatabaseHelper on every call.
    if (DatabaseHelper().getSettingStats("autoFullScreen")) {
        hideVideoListView();
        if (g_screens && g_screens->playVideo(video, holder))
            return;
        platform::logLine("no player to play the video");
        return;
    }
    // The detail screen is shown only when both the screens and the host exist.
    ViewController* detail = g_screens ? g_screens->createVideoInfo(video, holder) : nullptr;
    if (detail && g_host)
        g_host->showVideoInfoView(detail, true);
}

void openVideoInfo(const VideoPtr& video, ViewController* holder, std::function<VideoList()> related) {
    if (!video)
        return;
    if (g_host)
        g_host->setParentViewController(holder);
    ViewController* detail = g_screens ? g_screens->createVideoInfo(video, holder) : nullptr;
    if (!detail)
        return;
    // Only a detail screen that implements RelatedVideosSource takes the related list; for any
    // other, `related` is dropped.
    if (auto* receiver = dynamic_cast<RelatedVideosSource*>(detail); receiver && related)
        receiver->setRelatedVideos(std::move(related));
    if (g_host)
        g_host->showVideoInfoView(detail, true);
}

void cancelAllRequests() {
    WebImageApi::cancelAll();
    WebApi::cancelAll();
}

}  // namespace BrowseHost
