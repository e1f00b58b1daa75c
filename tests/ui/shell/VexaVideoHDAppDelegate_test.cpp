// The application delegate against the demo service: launch, push
// registration and messages, network alerts, previous/next, the free-space
// guard, panels and background mode.
#include "tests/ui/shell/ShellTestKit.h"

#include "app/content/Notifications.h"
#include "app/content/Setting.h"
#include "app/download/Downloading.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Files.h"
#include "platform/HttpExchange.h"
#include "platform/NotificationCenter.h"
#include "tests/support/database_lock.h"
#include "ui/kit/PanelView.h"
#include "ui/kit/Toast.h"
#include "ui/shell/EmptyScreen.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

namespace {

// Sends a request through the shared HTTP exchange and parses the body with exceptions off, so a
// body that is not JSON gives a discarded value instead of a throw inside a test.
nlohmann::json getJson(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    platform::HttpResponse response = platform::HttpExchange::shared()->perform(request);
    return nlohmann::json::parse(response.body, nullptr, false);
}

// Asks the demo service's control endpoint for everything it has recorded of one kind, such as
// push registrations; the kind goes into the query unescaped, so it has to be a plain word.
nlohmann::json received(const std::string& kind) {
    return getJson(sharedDemoService().Url("/control/received?kind=" + kind));
}

// Registrations of this device token at the push service.
int registrationsOf(const std::string& token) {
    int count = 0;
    // A record without a devicetoken field compares as the empty string, so it never matches a
    // real token.
    for (const auto& record : received("push_registrations"))
        if (record.value("devicetoken", "") == token)
            ++count;
    return count;
}

// Reads the first column of the first row of a query against the database file, opened read-only;
// an empty string comes back when the file cannot be opened, the statement fails, there is no row
// or the value is NULL, so a test can compare the result with an expected text directly.
std::string sqliteValue(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // A statement that failed to prepare is still null, and finalizing null does nothing, so
        // one call covers every path.
        sqlite3_finalize(statement);
    }
    // The handle is closed even when opening failed, since sqlite3_open_v2 can hand back a handle
    // in that case too.
    sqlite3_close(db);
    return out;
}

// Fixture shared by every test: it owns at most one delegate at a time, records the videos the
// screens are asked to play, and lets a test steer the free space the delegate sees.
class Delegate : public testing::Test {
protected:
    // Starts the shared demo service before a launch needs its push and control endpoints.
    void SetUp() override { sharedDemoService(); }
    void TearDown() override {
        // Open alerts are dismissed before the delegate goes, then the event loop runs briefly so
        // deferred deletions and queued events from this test finish before the next one starts.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        delegate.reset();
        PumpUntil([] { return false; }, 0.05);
    }

    // Builds a delegate with test hooks, launches it and waits until its window is on screen; an
    // empty reachability lets the delegate pick its own monitor, and an empty device falls back to
    // a fixed test device. Any earlier delegate is replaced.
    VexaVideoHDAppDelegate& launch(std::shared_ptr<platform::Reachability> reachability = {},
                                   std::optional<PushService::Device> device = {}) {
        VexaVideoHDAppDelegate::LaunchOptions options;
        options.screens = std::make_unique<RecordingScreens>(&played);
        options.reachability = std::move(reachability);
        // Half a second between polls keeps push delivery well inside the tests' waits.
        options.pushPollSeconds = 0.5;
        options.device = device ? device : PushService::Device{"test-host", "desktop x86_64", "12"};
        // The reader reads atomics because checkFreeSpace is also called from a worker thread;
        // when marked unreadable it returns false and leaves the output untouched.
        options.freeSpaceReader = [this](uint64_t* bytes) {
            if (!freeSpaceReadable)
                return false;
            *bytes = freeSpace;
            return true;
        };
        delegate = std::make_unique<VexaVideoHDAppDelegate>(std::move(options));
        delegate->didFinishLaunching();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
        return *delegate;
    }

    // The list travels as std::any, so a test can also post a payload of the wrong type.
    void postPlayList(const std::any& list) {
        platform::NotificationCenter::defaultCenter().post(Notifications::kPlayList, {},
                                                           {{Notifications::kVideoListKey, list}});
    }
    void postPlayVideo(const VideoPtr& video) {
        platform::NotificationCenter::defaultCenter().post(Notifications::kPlayVideo, {},
                                                           {{Notifications::kPlayVideoKey, video}});
    }

    // Data folder of this test; the analytics log and push token files are looked for under its
    // path.
    FreshHome home;
    // Filled by RecordingScreens with each video the delegate asks the screens to play, in order.
    std::vector<VideoPtr> played;
    // Atomic because the free-space reader may run on a worker thread while the test changes
    // these.
    std::atomic<bool> freeSpaceReadable{true};
    // Fifty GiB by default (50 << 30 bytes), far above the one-GiB line that the guard test
    // probes.
    std::atomic<uint64_t> freeSpace{uint64_t(50) << 30};
    std::unique_ptr<VexaVideoHDAppDelegate> delegate;
};

// Builds a bare video whose only contents are its id and a title made from it.
VideoPtr video(int id) {
    auto v = std::make_shared<Video>();
    v->videoId = id;
    v->title = "video " + std::to_string(id);
    return v;
}

TEST_F(Delegate, LaunchBuildsTheWindowTheSixTabsAndTheDatabase) {
    auto& app = launch();
    // The window opens at 1024×768; the toast position checks further down rely on these numbers.
    EXPECT_EQ(app.window()->size(), QSize(1024, 768));
    ASSERT_EQ(app.tabBarController()->viewControllers().size(), 6);
    QStringList titles;
    for (ViewController* screen : app.tabBarController()->viewControllers())
        titles << screen->title();
    EXPECT_EQ(titles, (QStringList{"首页", "频道", "搜索", "直播", "离线", "设置"}));
    EXPECT_TRUE(app.tabBarController()->viewControllers()[0]->isVisible());
    EXPECT_EQ(app.tabBarController()->tabBar()->tabCount(), 6);

    const std::string db = Setting::getDatabasePath();
    // A fresh database carries version 3 and seeds exactly the two playback settings.
    EXPECT_EQ(sqliteValue(db, "SELECT Value FROM Config WHERE Name = 'config_database_version'"), "3");
    EXPECT_EQ(sqliteValue(db, "SELECT COUNT(*) FROM Setting WHERE SettingType IN ('autoFullScreen', 'autoPlayNext')"),
              "2");
    // The loopback demo service is always reachable: no network alert.
    EXPECT_TRUE(alertsOnScreen().empty());
    // Only the first line of the analytics log is read: the launch writes a start record carrying
    // a key and the channel.
    std::ifstream analytics(home.path() + "/analytics.log");
    std::string line;
    std::getline(analytics, line);
    EXPECT_NE(line.find("start key="), std::string::npos) << line;
    EXPECT_NE(line.find("channel=VexaVideo"), std::string::npos) << line;
}

// The play and search history are nobody's business but the user's: the
// data folder and its files are private, also when an older version left
// them readable by every local user.
TEST_F(Delegate, LaunchMakesTheDataFolderAndItsFilesPrivate) {
    const std::string analytics = home.path() + "/analytics.log";
    {
        std::ofstream old(analytics);
        old << "2024-01-01T00:00:00Z start key=old\n";
    }
    // The older state: a log and folder readable by others, which the launch has to tighten.
    ASSERT_EQ(chmod(analytics.c_str(), 0644), 0);
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
    launch();
    // Waiting for the token lets the push_token file appear before its mode is checked.
    ASSERT_TRUE(PumpUntil([&] { return !delegate->deviceToken().empty(); }, 10));
    for (const std::string& path : {home.path(), analytics, home.path() + "/push_token", Setting::getDatabasePath(),
                                    platform::documentsFolder()}) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        // Masking with 077 keeps the group and other permission bits, which must all be zero; the
        // owner bits are not checked.
        EXPECT_EQ(st.st_mode & 077, 0u) << path;
    }
}

TEST_F(Delegate, PushRegistrationIsSentOnceWithATokenKeptAcrossLaunches) {
    launch();
    ASSERT_TRUE(PumpUntil([&] { return !delegate->deviceToken().empty(); }, 10));
    const std::string token = delegate->deviceToken();
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
    // Registration reaches the service some time after the token exists, so the count is polled
    // rather than read once.
    ASSERT_TRUE(PumpUntil([&] { return registrationsOf(token) == 1; }, 30));

    // Dropping the delegate and launching again checks that the token is kept across launches
    // rather than made anew.
    delegate.reset();
    launch();
    ASSERT_TRUE(PumpUntil([&] { return !delegate->deviceToken().empty(); }, 10));
    EXPECT_EQ(delegate->deviceToken(), token);
    // The second launch registers again; the service keeps one record per token.
    ASSERT_TRUE(PumpUntil([&] { return registrationsOf(token) == 1; }, 30));
    auto records = received("push_registrations");
    // Each record for this token must carry the built version and alerts enabled.
    for (const auto& record : records)
        if (record.value("devicetoken", "") == token) {
            EXPECT_EQ(record.value("appversion", ""), VEXA_VERSION);
            EXPECT_EQ(record.value("pushalert", ""), "enabled");
        }
}

TEST_F(Delegate, PushRegistrationValuesArriveIntact) {
    // The name mixes &, =, + and blanks, characters that a form-encoded request would split on or
    // turn into spaces if they were not escaped.
    const std::string name = "lab & co=1+2 desk";
    launch({}, PushService::Device{name, "model=x&y", "1.0 beta"});
    ASSERT_TRUE(PumpUntil([&] { return !delegate->deviceToken().empty(); }, 10));
    const std::string token = delegate->deviceToken();
    ASSERT_TRUE(PumpUntil([&] { return registrationsOf(token) == 1; }, 30));
    for (const auto& record : received("push_registrations"))
        if (record.value("devicetoken", "") == token) {
            EXPECT_EQ(record.value("devicename", ""), name);
            EXPECT_EQ(record.value("devicemodel", ""), "model=x&y");
            EXPECT_EQ(record.value("deviceversion", ""), "1.0 beta");
        }
}

TEST_F(Delegate, PlainTokenDropsBlanksAndBrackets) {
    // Angle brackets and blanks are removed, and a token of only brackets becomes empty.
    EXPECT_EQ(PushService::plainToken("<0a1b 2c3d>"), "0a1b2c3d");
    EXPECT_EQ(PushService::plainToken("<>"), "");
}

TEST_F(Delegate, PushMessageFromTheChannelShowsItsAlert) {
    launch();
    ASSERT_TRUE(PumpUntil([&] { return !delegate->deviceToken().empty(); }, 10));
    // The control endpoint pushes a payload to the device with this token; the message travels
    // percent-encoded in the query and has to show up decoded in the alert.
    getJson(sharedDemoService().Url("/control/push?alert=A&message=%E6%96%B0%E8%8A%82%E7%9B%AE&badge=3&stage_id=7&"
                                     "devicetoken=" +
                                     delegate->deviceToken()));
    // Polled for up to a minute because delivery waits on the delegate's push poll.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (AlertView* alert : alertsOnScreen())
                if (alert->title() == "推送通知")
                    return true;
            return false;
        },
        60));
    // The push alert is the last one shown.
    AlertView* alert = alertsOnScreen().back();
    EXPECT_EQ(alert->message(), "新节目");
    EXPECT_EQ(alert->buttonTitles(), (QStringList{"确定", "取消"}));
    EXPECT_EQ(delegate->stageId(), 7);
    EXPECT_EQ(delegate->badgeNumber(), 3);
    // The badge count also appears in the window title.
    EXPECT_TRUE(delegate->window()->windowTitle().contains("(3)"));
}

TEST_F(Delegate, OddPushPayloadsChangeOnlyWhatTheyCarry) {
    launch();
    struct Case {
        const char* payload;
        int stageId;
        int badge;
        bool alert;
    };
    // The rows run against one delegate in order, so each expectation includes what earlier rows
    // left: the first sets stage 12 and badge 0, the second takes the badge from a string and
    // shows no alert for a numeric message, the next two are not of the expected shape and change
    // nothing, and the last keeps stage 12 and badge 4 yet shows an alert for its message.
    const Case cases[] = {
        {R"({"aps":{"badge":0,"stage_id":"12"}})", 12, 0, false},
        {R"({"aps":{"badge":"4","message":5}})", 12, 4, false},
        {R"({"aps":"not an object","message":"x"})", 12, 4, false},
        {R"([1,2])", 12, 4, false},
        {R"({"aps":{"stage_id":9,"badge":-1,"message":"hi"}})", 12, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        delegate->handlePushNotification(nlohmann::json::parse(c.payload));
        EXPECT_EQ(delegate->stageId(), c.stageId);
        EXPECT_EQ(delegate->badgeNumber(), c.badge);
        // No alert is dismissed between rows, so after the last row exactly one alert is on
        // screen.
        EXPECT_EQ(alertsOnScreen().size(), c.alert ? 1u : 0u);
    }
}

TEST_F(Delegate, ReachabilityChangesLeaveExactlyOneAlertOfTheRightKind) {
    // A fixed monitor that the test switches by hand, starting on a named Wi-Fi link.
    auto monitor = std::make_shared<platform::FixedReachability>(platform::ReachableViaWiFi, "eth0");
    launch(monitor);
    EXPECT_TRUE(alertsOnScreen().empty());

    monitor->set(platform::NotReachable, "");
    ASSERT_TRUE(PumpUntil([&] { return alertsOnScreen().size() == 1; }, 10));
    EXPECT_EQ(alertsOnScreen()[0]->title(), "网络不可用");
    // The no-network alert carries tag 104 and a single button.
    EXPECT_EQ(alertsOnScreen()[0]->tag(), 104);
    EXPECT_EQ(alertsOnScreen()[0]->buttonTitles().size(), 1);

    monitor->set(platform::ReachableViaWWAN, "x");
    ASSERT_TRUE(PumpUntil([&] { return delegate->networkAlertView() &&
                                       delegate->networkAlertView()->title() == "网络提示"; }, 10));
    // A short extra pump catches a second alert that would arrive after the first one is swapped.
    PumpUntil([] { return false; }, 0.2);
    ASSERT_EQ(alertsOnScreen().size(), 1u);
    EXPECT_EQ(alertsOnScreen()[0]->buttonTitles(), (QStringList{"知道了", "继续观看"}));

    // A link with a name but status 0, and a status-1 link without a name,
    // both mean no network.
    for (auto [status, name] : {std::pair{0, "wlan0"}, std::pair{1, ""}}) {
        monitor->set(status, name);
        ASSERT_TRUE(PumpUntil([&] { return delegate->networkAlertView() &&
                                           delegate->networkAlertView()->title() == "网络不可用"; }, 10));
        // Each switch replaces the alert rather than stacking a second one.
        EXPECT_EQ(alertsOnScreen().size(), 1u);
    }

    monitor->set(platform::ReachableViaWiFi, "eth0");
    ASSERT_TRUE(PumpUntil([&] { return alertsOnScreen().empty(); }, 10));

    // The user closes an alert: it is forgotten.
    monitor->set(platform::NotReachable, "");
    ASSERT_TRUE(PumpUntil([&] { return alertsOnScreen().size() == 1; }, 10));
    // Clicking the first button closes the alert; the delegate has to drop its pointer at once,
    // before any further turn of the event loop.
    QTest::mouseClick(alertsOnScreen()[0]->findChild<QWidget*>("alertButton0"), Qt::LeftButton);
    EXPECT_EQ(delegate->networkAlertView(), nullptr);
    EXPECT_TRUE(alertsOnScreen().empty());
}

TEST_F(Delegate, LoopbackServicesCountAsReachable) {
    // When the services are on the loopback address the monitor reports Wi-Fi under the name
    // localhost, which is why launches against the demo service see no network alert.
    auto monitor = VexaVideoHDAppDelegate::reachabilityFor(VexaVideoHDAppDelegate::servicesOnLoopback());
    EXPECT_EQ(monitor->currentStatus(), platform::ReachableViaWiFi);
    EXPECT_EQ(monitor->networkName(), "localhost");
}

// One row of the previous/next table; after one post the test checks which id was played and which
// toast appeared.
struct WalkCase {
    const char* name;
    std::vector<int> list;  // video ids
    int current;            // 0: no current video
    bool forward;
    int expected;           // id played; 0: nothing
    // Expected toast text, or null when no toast may show.
    const char* toast;
};

TEST_F(Delegate, PreviousAndNextWalkTheVideoList) {
    launch();
    const WalkCase cases[] = {
        {"last wraps to first", {1, 2, 3}, 3, true, 1, nullptr},
        {"first wraps to last", {1, 2, 3}, 1, false, 3, nullptr},
        {"middle forward", {1, 2, 3}, 2, true, 3, nullptr},
        {"not in list forward", {1, 2, 3}, 9, true, 1, nullptr},
        {"not in list backward", {1, 2, 3}, 9, false, 3, nullptr},
        {"no current video", {1, 2}, 0, true, 1, nullptr},
        {"no current video backward", {1, 2}, 0, false, 2, nullptr},
        {"one item next", {5}, 5, true, 0, "没有下一个视频"},
        {"one item previous", {5}, 5, false, 0, "没有上一个视频"},
        {"empty", {}, 1, true, 0, nullptr},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoList list;
        for (int id : c.list)
            list.push_back(video(id));
        // Each row posts its own list and current video afresh, so rows do not depend on one
        // another.
        postPlayList(list);
        postPlayVideo(c.current ? video(c.current) : nullptr);
        // Played videos and toasts left from earlier rows are cleared, so only the effect of this
        // row's one post is checked.
        played.clear();
        for (QLabel* toast : toastsIn(delegate->window()))
            delete toast;
        // The checks follow the post at once, so the delegate has to act inside the post rather
        // than later on the event loop.
        platform::NotificationCenter::defaultCenter().post(c.forward ? Notifications::kPlayNext
                                                                     : Notifications::kPlayPre);
        if (c.expected) {
            ASSERT_EQ(played.size(), 1u);
            EXPECT_EQ(played[0]->videoId, c.expected);
        } else {
            EXPECT_TRUE(played.empty());
        }
        auto toasts = toastsIn(delegate->window());
        ASSERT_EQ(toasts.size(), c.toast ? 1u : 0u);
        if (c.toast) {
            EXPECT_EQ(toasts[0]->text(), QString::fromUtf8(c.toast));
            // 80 points above the lower edge, horizontally centred.
            EXPECT_EQ(toasts[0]->geometry().bottom() + 1, 768 - Toast::kEdgeDistance);
            // Centre of the 1024-wide window, with one pixel of slack for rounding.
            EXPECT_NEAR(toasts[0]->geometry().center().x(), 512, 1);
        }
    }
}

TEST_F(Delegate, PreviousAndNextWalkTheOfflineList) {
    launch();
    // Offline records rather than videos: the delegate has to turn the record it picks into a
    // video.
    DownloadingList list;
    for (int id : {11, 12}) {
        auto record = std::make_shared<Downloading>();
        record->id = id;
        record->name = "download " + std::to_string(id);
        record->downloadVideoInfoUrl = "http://example.test/" + std::to_string(id);
        // The download type becomes the played video's channel type.
        record->downloadType = 4;
        list.push_back(record);
    }
    postPlayList(list);
    // No current video at all: the first item, without reading a missing record.
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayNext);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0]->videoId, 11);
    EXPECT_EQ(played[0]->m3u8File, Downloading::getM3u8FilePath(11));
    EXPECT_EQ(played[0]->title, "download 11");
    EXPECT_EQ(played[0]->videoInfoUrl, "http://example.test/11");
    EXPECT_EQ(played[0]->channelType, 4);

    // With 12 current, the last of the list, next wraps round to 11.
    postPlayVideo(video(12));
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayNext);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1]->videoId, 11);
}

TEST_F(Delegate, PayloadsOfAnotherTypeAreIgnored) {
    launch();
    // A valid list goes first, so the wrong-typed posts that follow have to leave it in place
    // rather than clear it.
    postPlayList(VideoList{video(1), video(2)});
    postPlayList(std::string("not a list"));
    // An int where a video is expected leaves the current video unset.
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayVideo, {},
                                                       {{Notifications::kPlayVideoKey, 42}});
    EXPECT_TRUE(std::holds_alternative<VideoList>(delegate->getVideoList()));
    EXPECT_EQ(delegate->getPlayVideo(), nullptr);
}

TEST_F(Delegate, FreeSpaceGuardAlertsOnTheMainThreadOnlyWhileDownloading) {
    launch();
    // One byte short of 1 GiB, just under the guard's line.
    freeSpace = (uint64_t(1) << 30) - 1;

    // Nothing downloading and nothing waiting: false without a word.
    bool answer = true;
    // Called from a worker thread; join() returns only once it has answered, which shows the call
    // did not wait on the main loop.
    std::thread([&] { answer = delegate->checkFreeSpace(); }).join();
    EXPECT_FALSE(answer);
    // The main loop runs a moment so that any alert queued to it would have appeared.
    PumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(alertsOnScreen().empty());

    Downloading record;
    record.name = "在下载";
    record.url = "http://127.0.0.1:1/none.m3u8";
    record.status = 1;
    // An inserted record with status 1 gives the guard a download in progress.
    ASSERT_TRUE(Downloading::insert(record));
    int notified = 0;
    int observer = 0;
    // Each guard call that finds too little room while downloading posts one downloading-changed
    // notification, so two calls give two.
    platform::NotificationCenter::defaultCenter().addObserver(&observer, Notifications::kDownloadingChanged,
                                                              [&](const platform::Notification&) { ++notified; });
    // Asked from a worker, twice: the worker never waits for the main
    // thread, and only one alert appears there.
    std::thread([&] {
        answer = delegate->checkFreeSpace();
        answer = answer || delegate->checkFreeSpace();
    }).join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(alertsOnScreen().empty());  // nothing shown off the main thread
    // Two notifications but one alert: the second call does not stack another.
    ASSERT_TRUE(PumpUntil([&] { return alertsOnScreen().size() == 1 && notified == 2; }, 10));
    EXPECT_EQ(alertsOnScreen()[0]->title(), "提示");
    EXPECT_EQ(alertsOnScreen()[0]->message(), "剩余空间小于1G，建议您删除看过的视频，避免下载的视频被系统清空。");
    EXPECT_EQ(alertsOnScreen()[0]->buttonTitles(), QStringList{"知道了"});
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);

    // Enough room, or a file system that cannot be read: go on.
    freeSpace = uint64_t(1) << 30;
    EXPECT_TRUE(delegate->checkFreeSpace());
    // When the reader fails the guard answers true even with zero bytes recorded.
    freeSpaceReadable = false;
    freeSpace = 0;
    EXPECT_TRUE(delegate->checkFreeSpace());
}

// Another process (a second instance, a database browser) holds the database
// in an exclusive transaction while the application starts: the main loop
// keeps turning, reads fail quietly, a setting switched meanwhile is written
// once the lock goes, and the screens are told to read again.
TEST_F(Delegate, LaunchWhileAnotherProcessHoldsTheDatabaseKeepsTheWindowAnswering) {
    Setting::checkDatabaseVersion();  // an earlier run made the database
    const std::string database = Setting::getDatabasePath();
    // Holds the database in an exclusive transaction from outside the delegate until release().
    auto holder = std::make_unique<DatabaseLockHolder>(database);
    ASSERT_TRUE(holder->locked());
    int rereads = 0;
    int observer = 0;
    // kChannelAddChanged is counted as the screens' cue to read the database again.
    platform::NotificationCenter::defaultCenter().addObserver(&observer, Notifications::kChannelAddChanged,
                                                              [&](const platform::Notification&) { ++rereads; });

    // The longest pause between two ticks of a 10 ms timer on the main loop.
    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    QTimer ticks;
    // Each tick records the gap since the one before; a blocked main loop shows up as a long gap.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, sinceTick.restart());
    });
    sinceTick.start();
    ticks.start(10);
    launch();
    EXPECT_TRUE(delegate->window()->isVisible());
    // The read fails while locked and yields false, although autoPlayNext is stored on.
    EXPECT_FALSE(DatabaseHelper().getSettingStats("autoPlayNext"));  // stored on, unreadable now
    // The write reports success while locked, so it has to be kept and written after the lock
    // goes.
    EXPECT_TRUE(DatabaseHelper().updataSetting("autoFullScreen", 1));
    PumpUntil([] { return false; }, 1);
    // Not a speed bound: each statement used to wait out a five-second busy
    // time-out on the main thread.
    EXPECT_LT(longestPause, 2000);
    // No reread is announced while the lock stays.
    EXPECT_EQ(rereads, 0);

    holder->release();
    EXPECT_TRUE(PumpUntil([&] { return rereads > 0; }, 10));
    EXPECT_TRUE(DatabaseHelper().getSettingStats("autoFullScreen"));
    EXPECT_TRUE(DatabaseHelper().getSettingStats("autoPlayNext"));
    // Still two rows after the kept write, so it updated the existing autoFullScreen row instead
    // of adding one.
    EXPECT_EQ(sqliteValue(database, "SELECT COUNT(*) FROM Setting"), "2");
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(Delegate, MinimisingAndHidingIsBackground) {
    launch();
    QWidget* window = delegate->window();
    // Background mode follows the window: minimised or hidden counts as background, shown and in
    // normal state does not.
    EXPECT_FALSE(delegate->backgroundMode());
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(delegate->backgroundMode());
    window->setWindowState(Qt::WindowNoState);
    window->show();
    EXPECT_FALSE(delegate->backgroundMode());
    window->hide();
    EXPECT_TRUE(delegate->backgroundMode());
    window->show();
    EXPECT_FALSE(delegate->backgroundMode());
}

TEST_F(Delegate, ClosingTheListPanelLeavesTheDetailPanelInItsSlot) {
    launch();
    // The detail panel opens first, then the list panel; popover() and channelPopover() return
    // them.
    delegate->showVideoInfoView(new EmptyScreen("详情"), false);
    delegate->showVideoListView(new EmptyScreen("列表"), false);
    // QPointers turn null when a panel is deleted, which the last check relies on.
    QPointer<PanelView> detail = delegate->popover();
    QPointer<PanelView> list = delegate->channelPopover();
    ASSERT_TRUE(detail && list);
    // The list panel closes itself (a click outside its content).
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(20, 300));
    // The list panel closes asynchronously, so its slot is polled.
    ASSERT_TRUE(PumpUntil([&] { return delegate->channelPopover() == nullptr; }, 10));
    EXPECT_EQ(delegate->popover(), detail.data());
    EXPECT_TRUE(detail->isVisible());
    delegate->dismissVideoInfoView(false);
    EXPECT_EQ(delegate->popover(), nullptr);
    // Closed panels are only scheduled for deletion; flushing DeferredDelete lets the QPointers
    // show both are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(detail.isNull() && list.isNull());
}

TEST_F(Delegate, LogInPromptSaysLoggedInWhenItIs) {
    launch();
    // Setting token, user and expiry by hand makes the engine report logged in without any
    // exchange with the service.
    delegate->pelgoEngine()->accessToken = "token";
    delegate->pelgoEngine()->userID = "u";
    delegate->pelgoEngine()->expireTime = 4102444800.0;
    ASSERT_TRUE(delegate->pelgoEngine()->isLoggedIn());
    // The login request must then answer with exactly one toast saying the user is logged in.
    platform::NotificationCenter::defaultCenter().post(Notifications::kLogin);
    auto toasts = toastsIn(delegate->window());
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0]->text(), "已登陆");
}

}  // namespace

// The shell comes up out of white over two seconds, and the white goes.
TEST_F(Delegate, TheShellFadesInAtLaunch) {
    launch();
    // The cover is found by its object name; a QPointer tells when it has been deleted.
    QPointer<QWidget> cover = delegate->window()->findChild<QWidget*>(QStringLiteral("launchFadeCover"));
    ASSERT_TRUE(cover);
    // Mouse events pass through the cover, so the window answers clicks during the fade.
    EXPECT_TRUE(cover->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(cover->geometry(), delegate->window()->rect());
    // Ten seconds leaves room beyond the two-second fade for the cover to be removed.
    EXPECT_TRUE(PumpUntil([&] { return cover.isNull(); }, 10)) << "the launch cover stayed";
}
