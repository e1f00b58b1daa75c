// Shared pieces of the desktop tests: screens that record the calls they
// get, a player stand-in that records what it is asked to play, the demo
// service for the whole binary, a fresh data folder per test, and finding
// what is on screen.
#pragma once

#include "tests/support/demo_service.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/AppScreens.h"
#include "ui/kit/ViewController.h"
#include "ui/shell/VexaVideoHDAppDelegate.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

// Appends "<name>:<call>" to a shared log for every appearance call.
class RecordingScreen : public ViewController {
public:
    RecordingScreen(QString name, std::vector<std::string>* log) : _name(std::move(name)), _log(log) {
        setTitle(_name);
    }
    void viewWillAppear(bool) override { record("willAppear"); }
    void viewDidAppear(bool) override { record("didAppear"); }
    void viewWillDisappear(bool) override { record("willDisappear"); }
    void viewDidDisappear(bool) override { record("didDisappear"); }
    void willAnimateRotationToInterfaceOrientation(int, double) override { record("rotate"); }
    int state = 0;  // survives tab changes

private:
    void record(const char* call) { _log->push_back(_name.toStdString() + ":" + call); }
    QString _name;
    std::vector<std::string>* _log;
};

// Records what the delegate asks the player to play.
class RecordingScreens : public AppScreens {
public:
    explicit RecordingScreens(std::vector<VideoPtr>* played) : _played(played) {}
    bool playVideo(const VideoPtr& video, ViewController*) override {
        _played->push_back(video);
        return true;
    }

private:
    std::vector<VideoPtr>* _played;
};

// One demo service for the binary; every kind of service points at it.
DemoService& sharedDemoService();

// A fresh VEXA_HOME for one test, removed afterwards.
class FreshHome {
public:
    FreshHome();
    ~FreshHome();
    const std::string& path() const { return _dir.path(); }

private:
    TempDir _dir;
};

// The alerts on screen with their titles and messages.
std::vector<AlertView*> alertsOnScreen();
// The texts of the toasts on screen in `host`.
std::vector<QLabel*> toastsIn(QWidget* host);
