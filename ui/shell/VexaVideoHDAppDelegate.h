// The one object that lives for the whole run: it brings the application up
// in a fixed order, builds the tab shell, watches reachability, registers
// for push messages, holds the current video and play list that previous and
// next walk, hosts the list and detail panels of the browse screens, guards
// the download queue against a full disk and owns the microblog engine.
//
// Threads: everything runs on the main thread, except checkFreeSpace (any
// thread; what it shows goes to the main thread) and the web clients'
// answers (request threads; handed to the main thread). Notifications
// posted on another thread are handed to the main thread too.
#pragma once

#include "app/content/Video.h"
#include "app/microblog/PGEngine.h"
#include "app/services/PushService.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/ScreenHost.h"
#include "ui/kit/AppScreens.h"
#include "ui/kit/PanelView.h"
#include "ui/shell/MPTabBarController.h"

#include <QObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

class VexaVideoHDAppDelegate : public QObject,
                               public ScreenHost,
                               public MPTabBarControllerDelegate,
                               public PGEngineDelegate {
    Q_OBJECT
public:
    static constexpr int kNetworkAlertTag = 104;
    static constexpr int kPushRegistrationContext = 2001;
    static constexpr uint64_t kMinimumFreeSpace = 1ULL << 30;  // below this no further download starts
    static constexpr const char* kMicroblogAppKey = "4702615938";
    static constexpr const char* kMicroblogAppSecret = "d0b6e81f27c4a9053be7f6d21a84c0e9";
    static constexpr int kWindowWidth = 1024;
    static constexpr int kWindowHeight = 768;
    static constexpr int kLaunchFadeMs = 2000;

    struct LaunchOptions {
        std::unique_ptr<AppScreens> screens;                   // null: stand-ins for every screen
        std::shared_ptr<platform::Reachability> reachability;  // null: see reachabilityFor()
        double pushPollSeconds = 30;
        std::optional<PushService::Device> device;             // null: this machine
        // Reads the free bytes of the Documents file system; false when it
        // cannot. Null: the real file system.
        std::function<bool(uint64_t*)> freeSpaceReader;
        bool showWindow = true;
    };

    explicit VexaVideoHDAppDelegate(LaunchOptions options);
    ~VexaVideoHDAppDelegate() override;

    // The launch sequence; returns true.
    bool didFinishLaunching();
    // Stops the downloads through the queue and closes the player; called
    // before the event loop ends.
    void prepareToQuit();

    // The monitor the application uses when none is given: every service on
    // loopback means always reachable, named "localhost"; otherwise the
    // machine's interfaces decide.
    static std::shared_ptr<platform::Reachability> reachabilityFor(bool servicesOnLoopback);
    static bool servicesOnLoopback();

    QWidget* window() const { return _window; }
    MPTabBarController* tabBarController() const { return _tabBarController; }
    PGEngine* pelgoEngine() const override { return _pelgoEngine.get(); }
    PanelView* popover() const { return _popover; }
    PanelView* channelPopover() const { return _channelPopover; }
    const std::string& deviceToken() const override { return _deviceToken; }
    ViewController* parentViewController() const { return _parentViewController; }
    void setParentViewController(ViewController* screen) override { _parentViewController = screen; }
    bool backgroundMode() const { return _backgroundMode; }
    AlertView* networkAlertView() const { return _networkAlertView; }
    int stageId() const { return _stageId; }
    int badgeNumber() const { return _badgeNumber; }

    // Reachability.
    void updateInterfaceWithReachability(const std::shared_ptr<platform::Reachability>& monitor);
    void showAlertViewWithReachability(platform::Reachability& monitor);

    void showTabBarController(bool animated);
    // The white the window starts with fades away over the shell.
    void fadeInShell();

    // Lifecycle: the window minimised or hidden, and back.
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    // Push messages.
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& textForm);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    void didReceiveRemoteNotification(const nlohmann::json& payload);
    void handlePushNotification(const nlohmann::json& payload);
    void uploadUserInfo();

    // The current video and play list.
    void setPlayVideo(const platform::Notification& note);
    VideoPtr getPlayVideo() const { return _video; }
    void setVideoList(const platform::Notification& note);
    const PlayList& getVideoList() const override { return _videoList; }
    void playNext();
    void playPre();

    // The two panel slots.
    void showVideoListView(ViewController* screen, bool animated) override;
    void showVideoInfoView(ViewController* screen, bool animated) override;
    void dismissVideoListView(bool animated) override;
    void dismissVideoInfoView(bool animated) override;
    void hideVideoListView() override;
    bool isVideoListViewOpen() const override { return !_channelPopover.isNull(); }
    bool isVideoInfoViewOpen() const override { return !_popover.isNull(); }
    void showVideoListView() override;
    void hideVideoInfoView();
    void showVideoInfoView();
    void popoverViewDidDismiss(PanelView* panel);

    // The download queue's storage guard: true when there is room to go on.
    // Any thread; never blocks on the main thread.
    bool checkFreeSpace();

    void playLiveVideo(const LiveVideoPtr& programme);
    // Plays a file or address from the command line; false (and a log line)
    // while there is no player.
    bool openMedia(const QString& fileOrUrl);

    // Microblog log-in.
    void showLoginView() override;
    void logInAlertViewLogIn(const std::string& userID, const std::string& password);
    void engineDidLogIn(PGEngine* engine) override;
    void engineDidFailToLogInWithError(PGEngine* engine, const PGError& error) override;
    void engineDidLogOut(PGEngine* engine) override;
    void engineAuthorizeExpired(PGEngine* engine) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerObservers();
    void observe(const std::string& name, std::function<void(const platform::Notification&)> handler);
    void walkPlayList(bool forward);
    // The guard itself; self is only used on the main thread.
    static bool checkFreeSpaceWith(const std::function<bool(uint64_t*)>& reader,
                                   QPointer<VexaVideoHDAppDelegate> self);
    void showFreeSpaceAlert();
    void refreshWindowTitle();
    // Tells the screens, on the main thread, that the log-in state changed.
    static void postLogInStateChanged();

    LaunchOptions _options;
    std::unique_ptr<AppScreens> _screens;
    QPointer<QWidget> _window;                    // owned (deleted in the destructor)
    QPointer<MPTabBarController> _tabBarController;
    PlayList _videoList;
    LiveVideoList _videoLiveList;
    VideoPtr _video;
    int _stageId = 0;
    int _badgeNumber = 0;
    QPointer<AlertView> _networkAlertView;        // on screen until a button is pressed
    QPointer<AlertView> _freeSpaceAlert;          // at most one at a time
    std::unique_ptr<PGEngine> _pelgoEngine;
    QPointer<PanelView> _popover;                 // the detail panel
    QPointer<PanelView> _channelPopover;          // the list panel
    std::string _deviceToken;
    QPointer<ViewController> _parentViewController;
    std::shared_ptr<platform::Reachability> _internetReach;
    bool _backgroundMode = false;
    std::unique_ptr<PushService> _pushService;
    bool _quitting = false;
};
