/*
 * Holds the shared helpers of the shell tests: one demo service per binary, started lazily and set
 * as the service host, a per-test data folder exported as VEXA_HOME, and lookups of the alerts and
 * toast labels on screen.
 */
#include "tests/ui/shell/ShellTestKit.h"

#include "app/content/ServiceHosts.h"
#include "app/store/DatabaseHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>

DemoService& sharedDemoService() {
    // Stopped when the binary exits, so no service outlives its tests.
    static DemoService service;
    // The lambda runs only on the first call, and it sets the host even when the start failed;
    // each later call reuses the result and reports the failure again.
    static const bool started = [] {
        bool up = service.Start();
        ServiceHosts::set("", service.Url());
        return up;
    }();
    if (!started)
        ADD_FAILURE() << "the demo service did not start";
    return service;
}

FreshHome::FreshHome() {
    setenv("VEXA_HOME", _dir.path().c_str(), 1);
    DatabaseHelper::installAsConfigStore();
}

FreshHome::~FreshHome() { unsetenv("VEXA_HOME"); }

std::vector<AlertView*> alertsOnScreen() {
    std::vector<AlertView*> out;
    for (AlertView* alert : AlertView::visibleAlerts())
        if (alert->isVisible())
            out.push_back(alert);
    return out;
}

std::vector<QLabel*> toastsIn(QWidget* host) {
    std::vector<QLabel*> out;
    if (!host)
        return out;
    for (QLabel* label : host->findChildren<QLabel*>(QStringLiteral("toast")))
        out.push_back(label);
    return out;
}
