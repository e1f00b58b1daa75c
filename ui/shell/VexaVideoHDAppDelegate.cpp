/*
 * Drives the application from launch to quit. didFinishLaunching prepares, in order, the data
 * folder, analytics, the microblog engine, push registration, notification observers,
 * reachability, the database and the tab shell, then hooks a free-space check into the download
 * queue. Screens reach the delegate mainly through the notification centre, and observe runs every
 * handler on the main thread and drops it once this object is gone. The delegate keeps the current
 * video and play list for previous and next. It also owns the list and detail panel slots, turns
 * window minimise and hide into background mode, and relays log-in results and push messages to
 * alerts.
 */
#include "ui/shell/VexaVideoHDAppDelegate.h"

#include "app/content/Notifications.h"
#include "app/content/ServiceHosts.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "app/download/DownloadHelper.h"
#include "app/download/Downloading.h"
#include "app/services/Analytics.h"
#include "app/store/DatabaseAccess.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/Kit.h"
#include "ui/kit/PanelView.h"
#include "ui/kit/StringTable.h"
#include "ui/kit/Toast.h"
#include "ui/player/openglview.h"
#include "ui/shell/EmptyScreen.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QPropertyAnimation>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

// Titles and picture names run parallel to kTabCount and to the indexes createTabScreen maps.
const char* const kTabTitles[] = {"首页", "频道", "搜索", "直播", "离线", "设置"};
const char* const kTabImages[] = {"icon_index", "icon_channel", "icon_search", "icon_live", "icon_offline", "icon_set"};
constexpr int kTabCount = 6;

// The free-space alert: the limit as the user reads it.
constexpr const char* kFreeSpaceLimitText = "1G";

// localhost, any 127.x host and ::1 count as loopback. A base without a host parses to an empty
// host, which does not.
bool isLoopbackHost(const std::string& base) {
    QString host = QUrl(QString::fromStdString(base)).host();
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

// The answer of the push registration: nobody is shown it, but it is logged.
class PushRegistrationReceiver : public AsyncRequestDelegate {
public:
    void requestComplete(const RequestResult& result, int) override {
        // Results that are not an integer are logged as -1.
        const int* status = std::get_if<int>(&result);
        platform::logf("push registration answered %d", status ? *status : -1);
    }
    void requestError(const Text& description, int) override {
        // An error without text is logged as no network.
        platform::logLine("push registration failed: " + description.value_or("no network"));
    }
};

}  // namespace

VexaVideoHDAppDelegate::VexaVideoHDAppDelegate(LaunchOptions options)
    : _options(std::move(options)), _screens(std::move(_options.screens)) {
    // With no screens in the options, the base AppScreens stands in, so every later _screens call
    // has an object.
    if (!_screens)
        _screens = std::make_unique<AppScreens>();
}

VexaVideoHDAppDelegate::~VexaVideoHDAppDelegate() {
    // Teardown undoes launch. The observers go first, so no handler runs mid-destruction. Then
    // come the monitor, push polling, the queue's check, the engine's back pointer and the alert
    // host, and the window goes last.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (_internetReach)
        _internetReach->stopNotifier();
    _pushService.reset();
    DownloadHelper::getInstance()->setFreeSpaceCheck(nullptr);
    if (_pelgoEngine)
        _pelgoEngine->delegate = nullptr;
    if (AlertView::hostWindow() == _window)
        AlertView::setHostWindow(nullptr);
    delete _window.data();
}

bool VexaVideoHDAppDelegate::servicesOnLoopback() {
    // True only when all six service hosts are loopback; one remote host gives false.
    for (const char* kind : {ServiceHosts::NewsRoll, ServiceHosts::Portal, ServiceHosts::Search, ServiceHosts::Live,
                             ServiceHosts::PartList, ServiceHosts::Push})
        if (!isLoopbackHost(ServiceHosts::host(kind)))
            return false;
    return true;
}

std::shared_ptr<platform::Reachability> VexaVideoHDAppDelegate::reachabilityFor(bool onLoopback) {
    // Against local services the network is fixed as Wi-Fi named localhost, so the reachability
    // check never shows an alert.
    if (onLoopback)
        return std::make_shared<platform::FixedReachability>(platform::ReachableViaWiFi, "localhost");
    return std::make_shared<platform::InterfaceReachability>();
}

bool VexaVideoHDAppDelegate::didFinishLaunching() {
    // The data folder keeps the play and search history: private before
    // anything is written into it (older versions left it readable by all).
    if (!platform::makeDataFolderPrivate({Setting::getDatabasePath()}))
        platform::logLine("the data folder " + platform::dataFolder() + " cannot be made private");

    // 1. Usage analytics.
    const std::string channelId = std::string("VexaVideo") + VEXA_VERSION;
    // The channel id joins the product name and the version macro, and is logged as well.
    Analytics::startWithAppkey(Analytics::kAppKey, 0, channelId);
    platform::logLine(channelId);

    // 2. The microblog engine. The shell does not exist yet, so it has no
    // root screen.
    _pelgoEngine = std::make_unique<PGEngine>(kMicroblogAppKey, kMicroblogAppSecret);
    // The engine reports log-in, log-out and expiry back through this object's engine methods.
    _pelgoEngine->delegate = this;
    _pelgoEngine->redirectURI = "http://";
    _pelgoEngine->isUserExclusive = false;

    // 3. Push registration. The token comes back later, as the system's
    // answer would; by then the reachability monitor below is in place.
    QPointer<VexaVideoHDAppDelegate> self(this);
    // The token is looked up later on the main loop, after this function has set up observers and
    // reachability. The guard covers the delegate being deleted first.
    platform::runOnMain([self] {
        if (!self)
            return;
        std::string token = PushService::deviceToken(platform::dataFolder() + "/push_token");
        // An empty token means it could not be kept, and is treated as a failed registration.
        if (token.empty())
            self->didFailToRegisterForRemoteNotificationsWithError("the device token cannot be kept in the data folder");
        else
            self->didRegisterForRemoteNotificationsWithDeviceToken("<" + token + ">");
    });

    // 4. Observers.
    registerObservers();

    // 5. Reachability, with the alert at once when needed.
    _internetReach = _options.reachability ? _options.reachability : reachabilityFor(servicesOnLoopback());
    // Published as the shared monitor before its notifier starts.
    platform::Reachability::setShared(_internetReach);
    _internetReach->startNotifier();

    // 6.
    _backgroundMode = false;

    // 7. The database at its current version.
    Setting::checkDatabaseVersion();

    // 8. The shell, in the window.
    showTabBarController(true);
    // The window is shown only when the options ask for it; otherwise the shell is built but stays
    // hidden.
    if (_options.showWindow) {
        _window->show();
        _window->activateWindow();
    }
    // Checked once by hand after the shell and its window exist, so a needed alert appears even if
    // the notifier never fires.
    updateInterfaceWithReachability(_internetReach);

    // 9. Downloads a previous run left running stop; the queue asks us
    // before it starts the next one.
    DownloadHelper* queue = DownloadHelper::getInstance();
    // The queue also starts out in foreground mode.
    queue->backgroundMode = false;
    // The check holds copies only: it may run on a download worker while
    // this object goes away on the main thread.
    auto reader = _options.freeSpaceReader;
    QPointer<VexaVideoHDAppDelegate> guard(this);
    // The check captures the reader and a guard, never this. A call after the delegate is gone
    // still reads free space and skips only the alert.
    queue->setFreeSpaceCheck([reader, guard] { return checkFreeSpaceWith(reader, guard); });
    // Stopping comes after the check is installed, so the next start already goes through it.
    queue->stopAll();
    return true;
}

void VexaVideoHDAppDelegate::prepareToQuit() {
    // Runs once. From here on eventFilter also ignores window events.
    if (_quitting)
        return;
    _quitting = true;
    // The player closes first, then push polling, downloads and the monitor stop.
    _screens->closePlayer();
    _pushService.reset();
    DownloadHelper::getInstance()->stopAll();
    if (_internetReach)
        _internetReach->stopNotifier();
}

void VexaVideoHDAppDelegate::observe(const std::string& name,
                                     std::function<void(const platform::Notification&)> handler) {
    auto& centre = platform::NotificationCenter::defaultCenter();
    // Removing first keeps one handler per name when observe is called again for the same name.
    centre.removeObserver(this, name);
    QPointer<VexaVideoHDAppDelegate> self(this);
    centre.addObserver(this, name, [self, handler](const platform::Notification& note) {
        // On the main thread the handler runs at once. From other threads it is queued with a copy
        // of the note, so the sender's note may go away meanwhile.
        if (platform::isMainThread()) {
            if (self)
                handler(note);
            return;
        }
        platform::runOnMain([self, handler, note] {
            if (self)
                handler(note);
        });
    });
}

void VexaVideoHDAppDelegate::registerObservers() {
    observe(Notifications::kLogin, [this](const platform::Notification&) { showLoginView(); });
    observe(Notifications::kPlayList, [this](const platform::Notification& note) { setVideoList(note); });
    observe(Notifications::kPlayVideo, [this](const platform::Notification& note) { setPlayVideo(note); });
    observe(Notifications::kPlayPre, [this](const platform::Notification&) { playPre(); });
    observe(Notifications::kPlayNext, [this](const platform::Notification&) { playNext(); });
    // A database another process held locked read as empty: once it answers
    // again, the screens that show what it holds read it again.
    observe(DatabaseAccess::kAvailableAgainNotification, [this](const platform::Notification&) {
        auto& centre = platform::NotificationCenter::defaultCenter();
        centre.post(Notifications::kChannelAddChanged);
        // These two are posted with this object as their object; the channel one carries none.
        centre.post(Notifications::kOfflineCollectChanged, static_cast<VexaVideoHDAppDelegate*>(this));
        centre.post(Notifications::kDownloadingChanged, static_cast<VexaVideoHDAppDelegate*>(this));
    });
    observe(platform::kReachabilityChangedNotification, [this](const platform::Notification& note) {
        // Notes whose object is not a shared monitor pointer are ignored.
        if (auto* monitor = std::any_cast<std::shared_ptr<platform::Reachability>>(&note.object))
            updateInterfaceWithReachability(*monitor);
    });
}

// --- Reachability ---

void VexaVideoHDAppDelegate::updateInterfaceWithReachability(const std::shared_ptr<platform::Reachability>& monitor) {
    // Only the current monitor can raise an alert; a null or different monitor is ignored.
    if (monitor && monitor == _internetReach)
        showAlertViewWithReachability(*monitor);
}

void VexaVideoHDAppDelegate::showAlertViewWithReachability(platform::Reachability& monitor) {
    if (_networkAlertView) {
        // An alert already up is dismissed without animation before the new check, so a change
        // never stacks a second network alert.
        _networkAlertView->dismissWithClickedButtonIndex(1, false);
        _networkAlertView = nullptr;
    }
    const std::string name = monitor.networkName();
    bool cellular = false;
    // An empty network name counts as no network and gets the no-reach alert. Wi-Fi shows nothing.
    // WWAN gets the cellular alert with a continue button. Any other status also ends in the
    // no-reach alert.
    if (!name.empty()) {
        int status = monitor.currentStatus();
        if (status == platform::ReachableViaWiFi)
            return;
        cellular = status == platform::ReachableViaWWAN;
    }
    using StringTable::localizedString;
    AlertView* alert;
    // The callback clears the slot only while it still points at this alert, so a late callback
    // from a replaced alert leaves the new one alone.
    auto forget = [this](AlertView* shown, int) {
        if (shown->tag() == kNetworkAlertTag && shown == _networkAlertView)
            _networkAlertView = nullptr;
    };
    if (cellular)
        alert = new AlertView(localizedString("nw_reach_title"), localizedString("nw_reachwan_status"), forget,
                              localizedString("nw_canel_title"), {localizedString("nw_continue_title")});
    else
        alert = new AlertView(localizedString("nw_noreach_title"), localizedString("nw_noreach_status"), forget,
                              localizedString("nw_canel_title"));
    alert->setTag(kNetworkAlertTag);
    alert->show();
    _networkAlertView = alert;
}

// --- The shell ---

void VexaVideoHDAppDelegate::showTabBarController(bool) {
    // The window is made once and reused; every call builds a fresh shell inside it.
    if (!_window) {
        _window = new QWidget;
        _window->setObjectName(QStringLiteral("mainWindow"));
        _window->setFixedSize(kWindowWidth, kWindowHeight);
        _window->setWindowIcon(QIcon(kit::picture(QStringLiteral("vexavideo.png"))));
        _window->setAutoFillBackground(true);
        QPalette palette = _window->palette();
        palette.setColor(QPalette::Window, Qt::white);
        _window->setPalette(palette);
        // The filter turns the window's minimise, hide and show into background and foreground.
        _window->installEventFilter(this);
        // The window is prepared for the player's OpenGL view and made the alerts' host before any
        // screen exists.
        openglview::prepareWindow(_window);
        AlertView::setHostWindow(_window);
        refreshWindowTitle();
    }
    if (_tabBarController) {
        // The previous shell is hidden and deleted later rather than at once.
        _tabBarController->hide();
        _tabBarController->deleteLater();
    }
    _tabBarController = new MPTabBarController(_window);
    _tabBarController->setDelegate(this);
    QList<ViewController*> screens;
    QVector<QPixmap> normal, selected;
    for (int i = 0; i < kTabCount; ++i) {
        const QString title = QString::fromUtf8(kTabTitles[i]);
        // A null screen becomes an EmptyScreen, and an untitled screen takes the tab title, so
        // every tab has a page and a name for the strip.
        ViewController* screen = _screens->createTabScreen(i);
        if (!screen)
            screen = new EmptyScreen(title);
        if (screen->title().isEmpty())
            screen->setTitle(title);
        screens << screen;
        normal << kit::picture(QString::fromLatin1(kTabImages[i]));
        // The selected picture's name is the normal name with _select appended.
        selected << kit::picture(QString::fromLatin1(kTabImages[i]) + QStringLiteral("_select"));
    }
    _tabBarController->setViewControllers(screens);
    _tabBarController->tabBar()->setArrNormalImages(normal);
    _tabBarController->tabBar()->setArrSelectedImages(selected);
    _tabBarController->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    _tabBarController->show();
    // Lowered beneath the window's other children, such as open panels and the launch cover.
    _tabBarController->lower();
    fadeInShell();
}

void VexaVideoHDAppDelegate::fadeInShell() {
    // The shell comes up out of the window's white over two seconds: a white
    // cover over everything that fades away and goes. Clicks pass through.
    delete _window->findChild<QWidget*>(QStringLiteral("launchFadeCover"), Qt::FindDirectChildrenOnly);
    auto* cover = new QWidget(_window);
    cover->setObjectName(QStringLiteral("launchFadeCover"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setAttribute(Qt::WA_StyledBackground);
    cover->setStyleSheet(QStringLiteral("background: white;"));
    cover->setGeometry(_window->rect());
    auto* effect = new QGraphicsOpacityEffect(cover);
    effect->setOpacity(1.0);
    cover->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", cover);
    fade->setDuration(kLaunchFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // At the end the cover deletes itself, and its effect and animation go with it.
    connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    cover->show();
    cover->raise();
    fade->start();
}

void VexaVideoHDAppDelegate::refreshWindowTitle() {
    if (!_window)
        return;
    QString title = QStringLiteral("VexaVideo HD");
    // The count is shown only when positive: badge 3 gives "VexaVideo HD (3)".
    if (_badgeNumber > 0)
        title += QStringLiteral(" (%1)").arg(_badgeNumber);
    _window->setWindowTitle(title);
}

// --- Lifecycle ---

bool VexaVideoHDAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // After prepareToQuit, window events no longer switch background mode.
    if (watched == _window && !_quitting) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
            // A state change means background when minimised, and foreground when restored and
            // visible.
            if (_window->isMinimized())
                applicationDidEnterBackground();
            else if (_window->isVisible())
                applicationWillEnterForeground();
            break;
        case QEvent::Hide: applicationDidEnterBackground(); break;
        case QEvent::Show:
            if (!_window->isMinimized())
                applicationWillEnterForeground();
            break;
        default: break;
        }
    }
    // The event is never consumed; the window still handles it.
    return QObject::eventFilter(watched, event);
}

void VexaVideoHDAppDelegate::applicationDidEnterBackground() {
    // Repeats are ignored: a hide that follows a minimise changes nothing more.
    if (_backgroundMode)
        return;
    _backgroundMode = true;
    DownloadHelper::getInstance()->backgroundMode = true;
    if (PlayerControl* player = _screens->presentedPlayer()) {
        // A head advertisement is suspended before the player pauses.
        if (player->hasAdHeadEntry())
            player->suspendAdvertisement();
        player->setPaused(true);
    }
}

void VexaVideoHDAppDelegate::applicationWillEnterForeground() {
    if (!_backgroundMode)
        return;
    _backgroundMode = false;
    DownloadHelper::getInstance()->backgroundMode = false;
    // Coming back only resumes a head advertisement; a paused video stays paused.
    if (PlayerControl* player = _screens->presentedPlayer())
        if (player->hasAdHeadEntry())
            player->handleAdEvent(1);
}

// --- Push ---

void VexaVideoHDAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& textForm) {
    // The bracketed text form is turned into the plain token before any use.
    _deviceToken = PushService::plainToken(textForm);
    platform::logLine("didRegisterForRemoteNotificationsWithDeviceToken: " + _deviceToken);
    uploadUserInfo();
    // One push service is made and kept; a later registration only calls startPolling again with
    // the new token.
    if (!_pushService) {
        QPointer<VexaVideoHDAppDelegate> self(this);
        _pushService = std::make_unique<PushService>([self](const nlohmann::json& payload) {
            if (self)
                self->didReceiveRemoteNotification(payload);
        });
    }
    // The poll URL carries the device token as a query value.
    _pushService->startPolling(ServiceHosts::host(ServiceHosts::Push) + "/api/push/poll?devicetoken=" + _deviceToken,
                               _options.pushPollSeconds);
}

void VexaVideoHDAppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    platform::logLine("didFailToRegisterForRemoteNotificationsWithError: " + error);
}

void VexaVideoHDAppDelegate::uploadUserInfo() {
    // A device given in the options replaces this machine's description.
    PushService::Device device = _options.device ? *_options.device : PushService::thisDevice();
    FormData form = PushService::registrationForm(_deviceToken, device, VEXA_VERSION);
    // The answer goes to a PushRegistrationReceiver, which only logs it.
    WebApi::submit(Setting::getDeviceRegisterUrl(), form, 30, std::make_shared<PushRegistrationReceiver>(),
                   kPushRegistrationContext);
}

void VexaVideoHDAppDelegate::didReceiveRemoteNotification(const nlohmann::json& payload) {
    platform::logLine("didReceiveRemoteNotification");
    std::string alert;
    // The alert text is read only when aps is an object holding a string alert; otherwise an empty
    // text is logged.
    if (payload.is_object() && payload.contains("aps") && payload["aps"].is_object()) {
        const auto& aps = payload["aps"];
        if (aps.contains("alert") && aps["alert"].is_string())
            alert = aps["alert"].get<std::string>();
    }
    platform::logLine("收到推送消息 ： " + alert);
    handlePushNotification(payload);
}

void VexaVideoHDAppDelegate::handlePushNotification(const nlohmann::json& payload) {
    if (!payload.is_object() || !payload.contains("aps") || !payload["aps"].is_object())
        return;
    const auto& aps = payload["aps"];
    if (aps.contains("stage_id") && aps["stage_id"].is_string())
        _stageId = std::atoi(aps["stage_id"].get<std::string>().c_str());
    if (aps.contains("badge")) {
        const auto& badge = aps["badge"];
        // The badge may be a number or a numeric string ("4" gives 4). Zero, negative or other
        // values leave the count and the title unchanged.
        int value = badge.is_number() ? badge.get<int>()
                    : badge.is_string() ? std::atoi(badge.get<std::string>().c_str())
                                        : 0;
        if (value > 0) {
            _badgeNumber = value;
            refreshWindowTitle();
        }
    }
    // A string message opens an alert with two buttons and no callback.
    if (aps.contains("message") && aps["message"].is_string()) {
        auto* alert = new AlertView(QStringLiteral("推送通知"), QString::fromStdString(aps["message"].get<std::string>()),
                                    nullptr, QStringLiteral("确定"), {QStringLiteral("取消")});
        alert->show();
    }
}

// --- The current video and play list ---

void VexaVideoHDAppDelegate::setPlayVideo(const platform::Notification& note) {
    // Notes without user info are ignored.
    if (note.userInfo.empty())
        return;
    // A missing or wrongly typed payload keeps the current video.
    if (const VideoPtr* video = Notifications::payloadOf<VideoPtr>(note, Notifications::kPlayVideoKey))
        _video = *video;
}

void VexaVideoHDAppDelegate::setVideoList(const platform::Notification& note) {
    if (note.userInfo.empty())
        return;
    // The list may arrive as videos or as downloads; either kind replaces the old list.
    if (const VideoList* videos = Notifications::payloadOf<VideoList>(note, Notifications::kVideoListKey))
        _videoList = *videos;
    else if (const DownloadingList* downloads =
                 Notifications::payloadOf<DownloadingList>(note, Notifications::kVideoListKey))
        _videoList = *downloads;
}

void VexaVideoHDAppDelegate::playNext() { walkPlayList(true); }
void VexaVideoHDAppDelegate::playPre() { walkPlayList(false); }

namespace {

// The index after (forward) or before the first item whose id is current,
// wrapping around; with no current id or no match, the first (forward) or
// the last item.
template <typename List, typename IdOf>
size_t neighbour(const List& list, std::optional<int> current, bool forward, IdOf idOf) {
    // Example: ids 7, 9 and 12 with current 9 give index 2 forward and 0 backward. With current 5
    // they give 0 forward and 2 backward. Callers ensure n is at least 2.
    const size_t n = list.size();
    if (current) {
        for (size_t i = 0; i < n; ++i)
            if (list[i] && idOf(*list[i]) == *current)
                return forward ? (i + 1) % n : (i + n - 1) % n;
    }
    return forward ? 0 : n - 1;
}

}  // namespace

void VexaVideoHDAppDelegate::walkPlayList(bool forward) {
    // Nothing happens until a list has been received.
    if (std::holds_alternative<std::monostate>(_videoList))
        return;
    const size_t count = std::visit(
        [](const auto& list) -> size_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(list)>, std::monostate>)
                return 0;
            else
                return list.size();
        },
        _videoList);
    // A one-item list has no neighbour, so a toast says so instead.
    if (count == 1) {
        Toast::show(forward ? QStringLiteral("没有下一个视频") : QStringLiteral("没有上一个视频"), Toast::Bottom);
        return;
    }
    if (count == 0)
        return;
    std::optional<int> current;
    // The current id comes from the last video sent with the play-video notification.
    if (_video)
        current = _video->videoId;
    VideoPtr target;
    if (const auto* videos = std::get_if<VideoList>(&_videoList)) {
        target = (*videos)[neighbour(*videos, current, forward, [](const Video& v) { return v.videoId; })];
    } else if (const auto* downloads = std::get_if<DownloadingList>(&_videoList)) {
        const DownloadingPtr& item =
            (*downloads)[neighbour(*downloads, current, forward, [](const Downloading& d) { return d.id; })];
        // A download entry becomes a Video that plays its local m3u8 file; a null entry plays
        // nothing.
        if (item) {
            target = std::make_shared<Video>();
            target->videoId = item->id;
            target->m3u8File = Downloading::getM3u8FilePath(item->id);
            target->title = item->name;
            target->videoInfoUrl = item->downloadVideoInfoUrl;
            target->channelType = item->downloadType;
        }
    }
    if (!target)
        return;
    // Plays in _parentViewController; a failure is only logged.
    if (!_screens->playVideo(target, _parentViewController))
        platform::logLine("no player to play " + target->title.value_or(""));
}

// --- Panels ---

void VexaVideoHDAppDelegate::showVideoListView(ViewController* screen, bool animated) {
    // A list panel already up is closed at once and replaced; the detail panel is left alone.
    if (_channelPopover) {
        PanelView* old = _channelPopover;
        // The slot is emptied before dismissing, so the dismiss callback finds no matching slot
        // and does not delete the panel a second time.
        _channelPopover = nullptr;
        old->dismissAnimated(false);
        old->deleteLater();
    }
    PanelView* panel = _screens->createPanel(screen, _window);
    panel->setDelegate([this](PanelView* closed) { popoverViewDidDismiss(closed); });
    _channelPopover = panel;
    panel->showAnimated(animated);
}

void VexaVideoHDAppDelegate::showVideoInfoView(ViewController* screen, bool animated) {
    if (_popover) {
        PanelView* old = _popover;
        _popover = nullptr;
        old->dismissAnimated(false);
        old->deleteLater();
    }
    PanelView* panel = _screens->createPanel(screen, _window);
    // The detail slot never closes on outside clicks, whatever kind of panel it holds.
    panel->setClosesOnOutsideClick(false);
    panel->setDelegate([this](PanelView* closed) { popoverViewDidDismiss(closed); });
    _popover = panel;
    panel->showAnimated(animated);
}

void VexaVideoHDAppDelegate::dismissVideoListView(bool animated) {
    if (PanelView* panel = _channelPopover) {
        _channelPopover = nullptr;
        panel->dismissAnimated(animated);
        // Released once off screen: at once, or after its slide.
        if (!animated || panel->isHidden())
            panel->deleteLater();
        else
            QTimer::singleShot(PanelView::kSlideMs + 100, panel, &QObject::deleteLater);
    }
}

void VexaVideoHDAppDelegate::dismissVideoInfoView(bool animated) {
    if (PanelView* panel = _popover) {
        _popover = nullptr;
        panel->dismissAnimated(animated);
        if (!animated || panel->isHidden())
            panel->deleteLater();
        else
            QTimer::singleShot(PanelView::kSlideMs + 100, panel, &QObject::deleteLater);
    }
}

void VexaVideoHDAppDelegate::hideVideoListView() {
    // Hiding keeps the panel and its slot; showVideoListView with no arguments brings the panel
    // back.
    if (_channelPopover)
        _channelPopover->setPanelHidden(true);
}

void VexaVideoHDAppDelegate::showVideoListView() {
    if (_channelPopover)
        _channelPopover->setPanelHidden(false);
}

void VexaVideoHDAppDelegate::hideVideoInfoView() {
    if (_popover)
        _popover->setPanelHidden(true);
}

void VexaVideoHDAppDelegate::showVideoInfoView() {
    if (_popover)
        _popover->setPanelHidden(false);
}

void VexaVideoHDAppDelegate::popoverViewDidDismiss(PanelView* panel) {
    // Only the slot of the panel that closed is emptied: a list panel
    // closing must not orphan the detail panel still on screen.
    if (panel == _popover) {
        _popover = nullptr;
        // A panel in neither slot is left as it is.
        panel->deleteLater();
    } else if (panel == _channelPopover) {
        _channelPopover = nullptr;
        panel->deleteLater();
    }
}

// --- Storage ---

bool VexaVideoHDAppDelegate::checkFreeSpace() { return checkFreeSpaceWith(_options.freeSpaceReader, this); }

bool VexaVideoHDAppDelegate::checkFreeSpaceWith(const std::function<bool(uint64_t*)>& reader,
                                                QPointer<VexaVideoHDAppDelegate> self) {
    uint64_t free = 0;
    // A reader from the options replaces the platform call on the documents folder.
    bool readable = reader ? reader(&free) : platform::readFreeSpace(platform::documentsFolder(), &free);
    // When free space cannot be read, downloads continue.
    if (!readable)
        return true;
    if (static_cast<double>(free) >= static_cast<double>(kMinimumFreeSpace))
        return true;
    // When nothing is downloading or waiting, the answer is false with no alert.
    if (Downloading::getDownloading(1).empty() && !Downloading::getNextDownloading())
        return false;
    // The caller is a download worker, maybe under the queue's lock: the
    // alert and the notification go to the main thread and nobody waits.
    platform::runOnMain([self] {
        if (self)
            self->showFreeSpaceAlert();
    });
    return false;
}

void VexaVideoHDAppDelegate::showFreeSpaceAlert() {
    // One free-space alert at a time: while _freeSpaceAlert still points to an alert, later checks
    // only post the notification.
    if (!_freeSpaceAlert) {
        auto* alert = new AlertView(QStringLiteral("提示"),
                                    QStringLiteral("剩余空间小于%1，建议您删除看过的视频，避免下载的视频被系统清空。")
                                        .arg(QString::fromLatin1(kFreeSpaceLimitText)),
                                    nullptr, QStringLiteral("知道了"));
        alert->show();
        _freeSpaceAlert = alert;
    }
    platform::NotificationCenter::defaultCenter().post(Notifications::kDownloadingChanged,
                                                       static_cast<VexaVideoHDAppDelegate*>(this));
}

// --- Live ---

void VexaVideoHDAppDelegate::playLiveVideo(const LiveVideoPtr& programme) {
    if (!programme)
        return;
    // With the autoFullScreen setting on, the list panel is hidden and the programme plays
    // directly; otherwise its detail panel opens.
    if (DatabaseHelper().getSettingStats("autoFullScreen")) {
        hideVideoListView();
        if (!_screens->playVideo(programme, _parentViewController))
            platform::logLine("no player to play " + programme->title.value_or(""));
        return;
    }
    if (ViewController* detail = _screens->createVideoInfo(programme, _parentViewController))
        showVideoInfoView(detail, true);
}

bool VexaVideoHDAppDelegate::openMedia(const QString& fileOrUrl) {
    // False when the player cannot open it; the caller decides what happens next.
    if (_screens->openMedia(fileOrUrl))
        return true;
    platform::logLine("no player yet to open " + fileOrUrl.toStdString() + "; showing the shell");
    return false;
}

// --- Microblog ---

void VexaVideoHDAppDelegate::showLoginView() {
    // When already logged in, only a toast appears.
    if (_pelgoEngine && _pelgoEngine->isLoggedIn()) {
        Toast::show(QStringLiteral("已登陆"), Toast::Centre);
        return;
    }
    QPointer<VexaVideoHDAppDelegate> self(this);
    // The panel's callback is guarded, since it may run after this object is gone.
    _screens->showLogInPanel([self](const std::string& user, const std::string& password) {
        if (self)
            self->logInAlertViewLogIn(user, password);
    });
}

void VexaVideoHDAppDelegate::logInAlertViewLogIn(const std::string& userID, const std::string& password) {
    if (_pelgoEngine)
        _pelgoEngine->logInUsingUserID(userID, password);
}

void VexaVideoHDAppDelegate::postLogInStateChanged() {
    // A log-in ends on the service's answer, which may come on a request
    // thread; the screens listen on the main thread.
    auto post = [] { platform::NotificationCenter::defaultCenter().post(Notifications::kLogInStateChanged); };
    // Posted at once on the main thread, otherwise queued to it.
    if (platform::isMainThread())
        post();
    else
        platform::runOnMain(post);
}

void VexaVideoHDAppDelegate::engineDidLogOut(PGEngine*) { postLogInStateChanged(); }

void VexaVideoHDAppDelegate::engineAuthorizeExpired(PGEngine*) { postLogInStateChanged(); }

void VexaVideoHDAppDelegate::engineDidLogIn(PGEngine*) {
    postLogInStateChanged();
    QPointer<VexaVideoHDAppDelegate> self(this);
    // The success alert is always queued, so it comes after the state notification even on the
    // main thread.
    platform::runOnMain([self] {
        if (self)
            (new AlertView(QString(), QStringLiteral("登录成功！"), nullptr, QStringLiteral("确定")))->show();
    });
}

void VexaVideoHDAppDelegate::engineDidFailToLogInWithError(PGEngine*, const PGError& error) {
    // Domain, code and message are logged; the user sees only a plain failure alert.
    platform::logLine("didFailToLogInWithError: " + error.domain + " " + std::to_string(error.code) + " " + error.message);
    QPointer<VexaVideoHDAppDelegate> self(this);
    platform::runOnMain([self] {
        if (self)
            (new AlertView(QString(), QStringLiteral("登录失败！"), nullptr, QStringLiteral("取消")))->show();
    });
}
