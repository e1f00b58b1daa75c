// The application's real screens, handed to the delegate at launch: the
// first page and the channels tab, the slide-in panels, and a simple detail
// panel until the detail screen exists. Main thread only.
#pragma once

#include "AppScreens.h"

class VexaVideoHDAppDelegate;

class ApplicationScreens : public AppScreens {
public:
    ApplicationScreens() = default;
    // The delegate the screens open panels through; set right after it is made.
    void setAppDelegate(VexaVideoHDAppDelegate* delegate);

    ViewController* createTabScreen(int index) override;
    ViewController* createVideoInfo(const VideoPtr& video, ViewController* parentViewController) override;
    PanelView* createPanel(ViewController* screen, QWidget* host) override;
};
