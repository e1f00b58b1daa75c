// What the application delegate asks of screens that are built apart from
// the shell: the six tab screens, the player, the detail screen, the panel
// that hosts browse screens, and the microblog log-in panel. Each has a
// stand-in here until its screen exists; the application's real screens
// come in through a subclass handed to the delegate at launch.
// Main thread only.
#pragma once

#include "app/content/Video.h"

#include <QString>

#include <functional>
#include <string>

class ViewController;
class PanelView;
class QWidget;

// The player on screen, as far as the delegate drives it.
class PlayerControl {
public:
    virtual ~PlayerControl() = default;
    virtual void setPaused(bool paused) = 0;
    // True while a pre-roll advertisement belongs to the video.
    virtual bool hasAdHeadEntry() const = 0;
    // Stops the advertisement's replay timer and hides its chrome.
    virtual void suspendAdvertisement() = 0;
    virtual void handleAdEvent(int event) = 0;
};

class AppScreens {
public:
    virtual ~AppScreens() = default;
    // Tab i's screen (0 first page, 1 channels, 2 search, 3 live, 4 offline
    // library, 5 settings), or nullptr for an empty page with the tab's title.
    virtual ViewController* createTabScreen(int index);
    // Plays the video full screen over the shell. False when there is no
    // player to play it with.
    virtual bool playVideo(const VideoPtr& video, ViewController* parentViewController);
    // Opens a file or address given on the command line. False without a player.
    virtual bool openMedia(const QString& fileOrUrl);
    // The detail screen of a video or live programme, or nullptr.
    virtual ViewController* createVideoInfo(const VideoPtr& video, ViewController* parentViewController);
    // A panel holding the screen; the default slides in from the right.
    virtual PanelView* createPanel(ViewController* screen, QWidget* host);
    // Shows the microblog log-in panel; logIn receives user id and password.
    // False when there is none.
    virtual bool showLogInPanel(std::function<void(const std::string&, const std::string&)> logIn);
    // The full-screen player, else the detail panel's embedded one, or nullptr.
    virtual PlayerControl* presentedPlayer();
    // Closes the player before the application ends.
    virtual void closePlayer();
};
