// The application's real screens, handed to the delegate at launch: the
// tab screens (first page, channels, search, live, offline library,
// settings), the slide-in panels, the video detail
// screen, the microblog log-in panel, and the player (full screen or
// embedded in the detail screen). Main thread only.
#pragma once

#include "ui/kit/AppScreens.h"

#include <memory>

class PlayerScreens;
class VexaVideoHDAppDelegate;

class ApplicationScreens : public AppScreens {
public:
    ApplicationScreens();
    ~ApplicationScreens() override;
    // The delegate the screens open panels through; set right after it is made.
    void setAppDelegate(VexaVideoHDAppDelegate* delegate);

    ViewController* createTabScreen(int index) override;
    ViewController* createVideoInfo(const VideoPtr& video, ViewController* parentViewController) override;
    PanelView* createPanel(ViewController* screen, QWidget* host) override;
    bool showLogInPanel(std::function<void(const std::string&, const std::string&)> logIn) override;

    bool playVideo(const VideoPtr& video, ViewController* parentViewController) override;
    bool openMedia(const QString& fileOrUrl) override;
    PlayerControl* presentedPlayer() override;
    void closePlayer() override;
    PlayerScreens& playerScreens() { return *_player; }

private:
    std::unique_ptr<PlayerScreens> _player;
};
