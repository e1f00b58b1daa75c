// What the browse benches share: the desktop application started against the
// demo service on loopback, in a home folder of its own, a click as the mouse
// gives it, and the table row each figure is printed as.
#pragma once

#include "app/content/ServiceHosts.h"
#include "tests/support/demo_service.h"
#include "tests/support/temp_dir.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/shell/ApplicationScreens.h"
#include "ui/shell/VexaVideoHDAppDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Numbers printed with a dot and the application's own font, as it runs.
inline void useApplicationLook() {
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setFont(kit::font(14));
}

// The positive count given as argument `index`, or `fallback`.
inline int countArgument(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// A left click in the middle of `widget`, delivered at once.
inline void click(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

inline void printHeader() {
    std::printf("%-44s %6s %9s %9s %9s %9s\n", "ms", "rounds", "min", "median", "mean", "max");
}

inline void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("%-44s %6zu %9.1f %9.1f %9.1f %9.1f\n", what, ms.size(), ms.front(), ms[ms.size() / 2],
                sum / ms.size(), ms.back());
}

// The application as a user starts it, with the push poll pushed out of the
// way of the figures. Destroyed before its home and the service it talks to.
class BrowseApp {
public:
    ~BrowseApp() {
        if (_delegate)
            BrowseHost::set(nullptr, nullptr);
        _delegate.reset();
    }

    // False, with a line on stderr naming `bench`, when the service does not start.
    bool start(const char* bench) {
        if (!_service.Start()) {
            std::fprintf(stderr, "%s: the demo service did not start\n", bench);
            return false;
        }
        setenv("VEXA_HOME", _home.path().c_str(), 1);
        ServiceHosts::set("", _service.Url());
        VexaVideoHDAppDelegate::LaunchOptions options;
        auto screens = std::make_unique<ApplicationScreens>();
        ApplicationScreens* applicationScreens = screens.get();
        options.screens = std::move(screens);
        options.pushPollSeconds = 3600;
        _delegate = std::make_unique<VexaVideoHDAppDelegate>(std::move(options));
        applicationScreens->setAppDelegate(_delegate.get());
        _delegate->didFinishLaunching();
        return true;
    }

    VexaVideoHDAppDelegate* delegate() const { return _delegate.get(); }

private:
    DemoService _service;
    TempDir _home;
    std::unique_ptr<VexaVideoHDAppDelegate> _delegate;
};

}  // namespace bench
