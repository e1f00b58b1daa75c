/*
 * Supplies the concrete screens for the tab indexes it knows and picks each panel's kind from the
 * screen it holds. Unknown tab indexes fall back to AppScreens.
 */
#include "ApplicationScreens.h"

#include "BrowseHost.h"
#include "ChannelViewController.h"
#include "FirstPageViewController.h"
#include "OFFLineViewController.h"
#include "PopoverView.h"
#include "SerachViewController.h"
#include "SettingController.h"
#include "VideoInfoStandIn.h"
#include "VideoListViewController.h"

void ApplicationScreens::setAppDelegate(VexaVideoHDAppDelegate* delegate) { BrowseHost::set(delegate, this); }

ViewController* ApplicationScreens::createTabScreen(int index) {
    switch (index) {
    case 0: return new FirstPageViewController;
    case 1: return new ChannelViewController;
    case 2: return new SerachViewController;
    case 4: return new OFFLineViewController;
    case 5: return new SettingController;
    default: return AppScreens::createTabScreen(index);
    }
}

ViewController* ApplicationScreens::createVideoInfo(const VideoPtr& video, ViewController*) {
    return new VideoInfoStandIn(video);
}

// Video list and channel screens get a list panel. VideoInfoStandIn, or any screen with a true
// "detailPanel" property, gets a detail panel. Everything else, including null, gets OtherPanel.
PanelView* ApplicationScreens::createPanel(ViewController* screen, QWidget* host) {
    PopoverView::Kind kind = PopoverView::OtherPanel;
    if (qobject_cast<VideoListViewController*>(screen) || qobject_cast<ChannelViewController*>(screen))
        kind = PopoverView::ListPanel;
    else if (qobject_cast<VideoInfoStandIn*>(screen) || (screen && screen->property("detailPanel").toBool()))
        kind = PopoverView::DetailPanel;
    return new PopoverView(screen, host, kind);
}
