// The player screen's fixture: a demo service for the suite, a data folder
// of its own per test, a 1024 x 768 window and the player screens in it.
#pragma once

#include "app/content/Notifications.h"
#include "app/content/ServiceHosts.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "app/download/DownloadHelper.h"
#include "app/store/DatabaseHelper.h"
#include "tests/support/demo_service.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"
#include "ui/kit/AlertView.h"
#include "ui/player/KavoMovieViewController.h"
#include "ui/player/NativeMovieViewController.h"
#include "ui/player/OverlayViewController.h"
#include "ui/player/PlayerPaths.h"
#include "ui/player/PlayerScreens.h"
#include "ui/player/openglview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

// Also matched as the string "50001" against the vid of each ad hit in adHit.
inline constexpr int DEMO_VIDEO_ID = 50001;

class PlayerScreenTest : public ::testing::Test {
protected:
    // One service serves every test of the suite; a failed start fails the suite before any test
    // runs.
    static void SetUpTestSuite()
    {
        service() = std::make_unique<DemoService>();
        ASSERT_TRUE(service()->Start()) << "demo service did not start";
    }
    static void TearDownTestSuite() { service().reset(); }
    // The function-local static lets the static suite hooks and the per-test code share one
    // pointer; the reset in TearDownTestSuite destroys the service.
    static std::unique_ptr<DemoService>& service()
    {
        static std::unique_ptr<DemoService> instance;
        return instance;
    }

    // The order matters: VEXA_HOME and VEXA_LOG are set before the config store is opened, the
    // service hosts point at the demo service before any request, and the window is shown and made
    // the alert host before the player screens are built in it.
    void SetUp() override
    {
        ASSERT_TRUE(service() && service()->running());
        _home = std::make_unique<TempDir>();
        setenv("VEXA_HOME", _home->path().c_str(), 1);
        setenv("VEXA_LOG", "0", 1);
        Setting::setConfigStore(std::make_shared<DatabaseConfigStore>(Setting::getDatabasePath()));
        Setting::checkDatabaseVersion();
        ServiceHosts::set("", service()->Url());
        // Asks the demo service to reset, so the counts from requestsTo and adHit start fresh for
        // each test.
        control("/control/reset");
        _window = std::make_unique<QWidget>();
        _window->resize(1024, 768);
        _window->show();
        AlertView::setHostWindow(_window.get());
        _screens = std::make_unique<PlayerScreens>(_window.get());
    }

    void TearDown() override
    {
        // On a failed test, the window is saved to /tmp/player_<test name>.png before anything is
        // torn down.
        if (HasFailure() && _window) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const QString file = QStringLiteral("/tmp/player_%1.png").arg(QString::fromUtf8(info->name()));
            _window->grab().save(file);
            std::fprintf(stderr, "screenshot: %s\n", qPrintable(file));
        }
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        WebApi::cancelAll();
        _screens.reset();
        // A predicate that is never true runs the event loop for 0.1 seconds, so deferred work of
        // the destroyed screens runs while the window still exists.
        PumpUntil([] { return false; }, 0.1);
        AlertView::setHostWindow(nullptr);
        _window.reset();
        Setting::setConfigStore(nullptr);
        _home.reset();
    }

    // Yields a null json when there is no reply or the status is not 200. Parsing without
    // exceptions yields a discarded value on a bad body, so callers check the type.
    static nlohmann::json control(const std::string& target)
    {
        httplib::Client client("127.0.0.1", service()->port());
        client.set_read_timeout(20);
        auto res = client.Get(target);
        if (!res || res->status != 200)
            return nlohmann::json();
        return nlohmann::json::parse(res->body, nullptr, false);
    }
    // Is 0 when the log is not a JSON array, for instance when the service did not answer.
    static size_t requestsTo(const std::string& path)
    {
        nlohmann::json log = control("/control/requests?path=" + path);
        return log.is_array() ? log.size() : 0;
    }
    // Is true when any recorded hit has this event and the demo video's id.
    static bool adHit(const std::string& event)
    {
        nlohmann::json hits = control("/control/received?kind=ad_hits");
        if (!hits.is_array())
            return false;
        for (const auto& hit : hits)
            if (hit.value("event", "") == event && hit.value("vid", "") == std::to_string(DEMO_VIDEO_ID))
                return true;
        return false;
    }

    static VideoPtr demoVideo()
    {
        auto video = std::make_shared<Video>();
        video->videoId = DEMO_VIDEO_ID;
        video->title = "视频：演示节目";
        video->videoInfoUrl = "demo-info-50001";
        video->shareUrl = "http://v.example/50001";
        return video;
    }

    KavoMovieViewController* player() const { return _screens->player(); }
    // PumpUntil runs the event loop until `done` holds or the time runs out; the default wait is
    // 60 seconds.
    static bool waitFor(const std::function<bool()>& done, double seconds = 60) { return PumpUntil(done, seconds); }

    // Plays the record and ends its advertisement with the back button once
    // the advertisement started; returns when the video itself opened.
    ::testing::AssertionResult playPastAdvertisement(const VideoPtr& video)
    {
        if (!_screens->playVideo(video, nullptr))
            return ::testing::AssertionFailure() << "no player";
        if (!waitFor([&] { return player() && player()->isAdPlaying() && player()->hasOpened(); }))
            return ::testing::AssertionFailure() << "the advertisement did not play";
        // The back button is pressed only after the advertisement is playing and opened.
        player()->overlay()->panelButtonClicked(OverlayViewController::kBack);
        if (!waitFor([&] { return player() && !player()->isAdPlaying() && player()->hasOpened(); }))
            return ::testing::AssertionFailure() << "the video did not open after the advertisement";
        return ::testing::AssertionSuccess();
    }

    // Reads the history through getVideos(2) and returns the first entry with this id. Yields
    // nullopt when the query fails or the id is absent.
    std::optional<int> storedPosition(int videoId)
    {
        std::optional<VideoList> history = DatabaseHelper().getVideos(2);
        if (history)
            for (const VideoPtr& v : *history)
                if (v && v->videoId == videoId)
                    return v->playPosition;
        return std::nullopt;
    }

    // VEXA_SCREENSHOT_DIR: pictures of the window at the moments a user
    // would look at, for reviewing the screens by eye.
    void snapshot(const char* name)
    {
        const QByteArray dir = qgetenv("VEXA_SCREENSHOT_DIR");
        // Does nothing unless VEXA_SCREENSHOT_DIR is set.
        if (dir.isEmpty())
            return;
        // Runs the event loop for 0.3 seconds first, so pending paints reach the screen.
        PumpUntil([] { return false; }, 0.3);
        // The screen under the window, so tips and toasts (windows of their
        // own) show as the user sees them.
        const QRect area = _window->frameGeometry();
        _window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }

    // Created in SetUp, reset in TearDown in the reverse order: screens, then window, then the
    // data folder.
    std::unique_ptr<TempDir> _home;
    std::unique_ptr<QWidget> _window;
    std::unique_ptr<PlayerScreens> _screens;
};
