// The application as it launches, with its real screens, against the demo
// service: one service for all tests of a suite, and per test a fresh home
// folder (database) and a fresh application delegate.
#pragma once

#include "app/content/ServiceHosts.h"
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "tests/support/demo_service.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/shell/ApplicationScreens.h"
#include "ui/shell/MPTabBarController.h"
#include "ui/shell/VexaVideoHDAppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>

class BrowseFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service() = std::make_unique<DemoService>();
        ASSERT_TRUE(service()->Start()) << "demo service did not start";
    }
    static void TearDownTestSuite() { service().reset(); }

    static std::unique_ptr<DemoService>& service() {
        static std::unique_ptr<DemoService> instance;
        return instance;
    }

    void SetUp() override {
        ASSERT_TRUE(service() && service()->running());
        _home = std::make_unique<TempDir>();
        setenv("VEXA_HOME", _home->path().c_str(), 1);
        ServiceHosts::set("", service()->Url());
        control("/control/reset");
        launch();
    }

    // Starts the application on the current home folder.
    void launch() {
        VexaVideoHDAppDelegate::LaunchOptions options;
        auto screens = makeScreens();
        ApplicationScreens* applicationScreens = screens.get();
        options.screens = std::move(screens);
        options.pushPollSeconds = 3600;
        _delegate = std::make_unique<VexaVideoHDAppDelegate>(std::move(options));
        applicationScreens->setAppDelegate(_delegate.get());
        _delegate->didFinishLaunching();
        QApplication::setActiveWindow(_delegate->window());
    }

    // Ends the application and starts it again on the same home folder, as
    // after quitting.
    void relaunch() {
        quit();
        launch();
    }

    void quit() {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        WebImageApi::cancelAll();
        WebApi::cancelAll();
        BrowseHost::set(nullptr, nullptr);
        _delegate.reset();
        PumpUntil([] { return false; }, 0.05);
    }

    // The tab screen of class T, or null.
    template <typename T>
    T* tab() const {
        for (ViewController* s : _delegate->tabBarController()->viewControllers())
            if (auto* screen = qobject_cast<T*>(s))
                return screen;
        return nullptr;
    }

    // VEXA_SCREENSHOT_DIR: a picture of the window at a moment a user would
    // look at, for reviewing the screens by eye; nothing otherwise.
    void lookAt(const char* name) {
        const QString dir = QString::fromLocal8Bit(qgetenv("VEXA_SCREENSHOT_DIR"));
        if (dir.isEmpty())
            return;
        settle(2.2);  // past the launch fade and any tab cross-fade
        QDir().mkpath(dir);
        _delegate->window()->grab().save(dir + "/" + QString::fromUtf8(name) + ".png");
    }

    void TearDown() override {
        // The window goes with the delegate below: its picture is taken here,
        // beside the pictures the test binary leaves of other failures.
        if (HasFailure() && _delegate && _delegate->window()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            QDir().mkpath(QStringLiteral("ui-failures"));
            const QString file = QStringLiteral("ui-failures/%1.%2-window.png")
                                     .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
            if (_delegate->window()->grab().save(file))
                std::fprintf(stderr, "window picture: %s/%s\n", qPrintable(QDir::currentPath()), qPrintable(file));
        }
        quit();
        _home.reset();
    }

    virtual std::unique_ptr<ApplicationScreens> makeScreens() { return std::make_unique<ApplicationScreens>(); }

    static nlohmann::json control(const std::string& target) {
        httplib::Client client("127.0.0.1", service()->port());
        client.set_read_timeout(20);
        auto res = client.Get(target);
        if (!res || res->status != 200)
            return nlohmann::json();
        return nlohmann::json::parse(res->body, nullptr, false);
    }

    // Targets (path and query) the service received whose path holds `path`
    // and whose target holds every one of `parts`.
    static std::vector<std::string> received(const std::string& path, std::initializer_list<std::string> parts = {}) {
        std::vector<std::string> targets;
        nlohmann::json log = control("/control/requests?path=" + path);
        if (!log.is_array())
            return targets;
        for (const auto& entry : log) {
            const std::string target = entry.value("target", "");
            bool all = true;
            for (const std::string& part : parts)
                all = all && target.find(part) != std::string::npos;
            if (all)
                targets.push_back(target);
        }
        return targets;
    }

    template <typename T>
    T* find(const QString& objectName = QString()) const {
        return _delegate->window()->findChild<T*>(objectName);
    }

    static bool waitFor(const std::function<bool()>& done, double seconds = 60) { return PumpUntil(done, seconds); }
    static void settle(double seconds = 0.3) { PumpUntil([] { return false; }, seconds); }

    static void click(QWidget* widget, QPoint at = QPoint()) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
    }

    static AlertView* visibleAlert(const QString& message) {
        for (AlertView* alert : AlertView::visibleAlerts())
            if (alert->message() == message && !alert->isDismissed())
                return alert;
        return nullptr;
    }

    std::unique_ptr<TempDir> _home;
    std::unique_ptr<VexaVideoHDAppDelegate> _delegate;
};
