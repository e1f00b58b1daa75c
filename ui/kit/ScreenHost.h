// What a screen may ask of the shell that hosts it: the two panel slots (the
// video list and the video detail), the screen a video was opened from, the
// current play list, the microblog engine and its log-in, and the push
// device token. The application delegate is the one real host; screens
// reach it through BrowseHost::host() and never see the delegate itself.
// Main thread only.
#pragma once

#include "app/content/Video.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

class Downloading;
class PGEngine;
class ViewController;

class ScreenHost {
public:
    // The current play list: videos, or the downloads of the offline library.
    using PlayList = std::variant<std::monostate, VideoList, std::vector<std::shared_ptr<Downloading>>>;

    virtual ~ScreenHost() = default;

    // The list panel: opens the screen in it (replacing the one shown) and
    // takes ownership; closes it; hides it without closing and shows it
    // again; whether one is open.
    virtual void showVideoListView(ViewController* screen, bool animated) = 0;
    virtual void dismissVideoListView(bool animated) = 0;
    virtual void hideVideoListView() = 0;
    virtual void showVideoListView() = 0;
    virtual bool isVideoListViewOpen() const = 0;

    // The detail panel, likewise.
    virtual void showVideoInfoView(ViewController* screen, bool animated) = 0;
    virtual void dismissVideoInfoView(bool animated) = 0;
    virtual bool isVideoInfoViewOpen() const = 0;

    // The screen the current video was opened from, and the play list that
    // previous and next walk.
    virtual void setParentViewController(ViewController* screen) = 0;
    virtual const PlayList& getVideoList() const = 0;

    // The microblog engine (null before launch) and its log-in panel.
    virtual PGEngine* pelgoEngine() const = 0;
    virtual void showLoginView() = 0;

    // The push device token; empty until registration has answered.
    virtual const std::string& deviceToken() const = 0;
};
