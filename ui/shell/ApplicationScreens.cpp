/*
 * Supplies the real screens behind the AppScreens interface. Each tab index maps to one browse
 * screen. Panels become PopoverViews whose kind comes from the screen's type or its detailPanel
 * property. Every playback call goes to the one PlayerScreens object this class owns for its whole
 * life.
 */
#include "ui/shell/ApplicationScreens.h"

#include "ui/browse/channels/ChannelViewController.h"
#include "ui/browse/detail/VideoInfoViewController.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/browse/lists/VideoListViewController.h"
#include "ui/browse/live/LiveViewController.h"
#include "ui/browse/offline/OFFLineViewController.h"
#include "ui/browse/search/SerachViewController.h"
#include "ui/browse/settings/SettingController.h"
#include "ui/kit/BrowseHost.h"
#include "ui/microblog/PGLogInAlertView.h"
#include "ui/player/PlayerScreens.h"
#include "ui/shell/PopoverView.h"
#include "ui/shell/VexaVideoHDAppDelegate.h"

// The player exists from construction on, so createVideoInfo and the playback calls can always
// dereference _player.
ApplicationScreens::ApplicationScreens() : _player(std::make_unique<PlayerScreens>()) {}

ApplicationScreens::~ApplicationScreens() = default;

// Registers the delegate together with this object in BrowseHost, the route the screens later take
// to open panels.
void ApplicationScreens::setAppDelegate(VexaVideoHDAppDelegate* delegate) { BrowseHost::set(delegate, this); }

// Indexes 0 to 5 follow the strip's tab order. Any other index falls back to the base class, and
// the shell puts an EmptyScreen in place of a null result.
ViewController* ApplicationScreens::createTabScreen(int index) {
    switch (index) {
    case 0: return new FirstPageViewController;
    case 1: return new ChannelViewController;
    case 2: return new SerachViewController;
    case 3: return new LiveViewController;
    case 4: return new OFFLineViewController;
    case 5: return new SettingController;
    default: return AppScreens::createTabScreen(index);
    }
}

ViewController* ApplicationScreens::createVideoInfo(const VideoPtr& video, ViewController* parentViewController) {
    // The detail screen gets a raw pointer to the owned player, valid only while this object
    // lives.
    return new VideoInfoViewController(video, parentViewController, _player.get());
}

PanelView* ApplicationScreens::createPanel(ViewController* screen, QWidget* host) {
    PopoverView::Kind kind = PopoverView::OtherPanel;
    // List and channel screens get the right-edge list panel. Otherwise a screen whose detailPanel
    // property is true gets the detail panel. A null screen fails both the cast and the null check
    // and ends as OtherPanel.
    if (qobject_cast<VideoListViewController*>(screen) || qobject_cast<ChannelViewController*>(screen))
        kind = PopoverView::ListPanel;
    else if (screen && screen->property("detailPanel").toBool())
        kind = PopoverView::DetailPanel;
    return new PopoverView(screen, host, kind);
}

bool ApplicationScreens::showLogInPanel(std::function<void(const std::string&, const std::string&)> logIn) {
    // Reports only whether a log-in view was created; logIn is handed to that view.
    return PGLogInAlertView::present(std::move(logIn)) != nullptr;
}

bool ApplicationScreens::playVideo(const VideoPtr& video, ViewController* parentViewController) {
    return _player->playVideo(video, parentViewController);
}

bool ApplicationScreens::openMedia(const QString& fileOrUrl) { return _player->openMedia(fileOrUrl); }

PlayerControl* ApplicationScreens::presentedPlayer() { return _player->presentedPlayer(); }

void ApplicationScreens::closePlayer() { _player->closePlayer(); }
