/*
 * Gives each AppScreens hook a default that does nothing: screens and the player come back null,
 * requests to play or log in return false, and only createPanel builds something, a PanelView over
 * the given screen and host.
 */
#include "ui/kit/AppScreens.h"

#include "ui/kit/PanelView.h"

ViewController* AppScreens::createTabScreen(int) { return nullptr; }
bool AppScreens::playVideo(const VideoPtr&, ViewController*) { return false; }
bool AppScreens::openMedia(const QString&) { return false; }
ViewController* AppScreens::createVideoInfo(const VideoPtr&, ViewController*) { return nullptr; }
PanelView* AppScreens::createPanel(ViewController* screen, QWidget* host) { return new PanelView(screen, host); }
bool AppScreens::showLogInPanel(std::function<void(const std::string&, const std::string&)>) { return false; }
PlayerControl* AppScreens::presentedPlayer() { return nullptr; }
void AppScreens::closePlayer() {}
