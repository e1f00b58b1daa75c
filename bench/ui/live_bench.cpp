// Prints one table of the live tab's speed against the demo service on
// loopback: the tab's first showing until both columns are drawn, a day
// change (the arrows, alternately forward and back) until the day's lists
// are drawn, and a change of category until its lists are drawn. "Drawn"
// means the lists were built and the window painted once after them.
//   build/bench/ui/live_bench [rounds]
#include "bench/ui/browse_bench_app.h"
#include "tests/support/main_loop.h"
#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/live/LeftLiveCellView.h"
#include "ui/browse/live/LiveViewController.h"
#include "ui/kit/Kit.h"
#include "ui/shell/MPTabBarController.h"

#include <QApplication>
#include <QPushButton>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::Clock;
using bench::msSince;
using bench::report;

// Waits for the screen's load and paints the window once; false after 60 s.
bool drawn(LiveViewController* live, QWidget* window) {
    if (!PumpUntil([&] { return !live->isLoading() && !live->rightRows().isEmpty(); }, 60))
        return false;
    window->repaint();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::useApplicationLook();
    const int rounds = bench::countArgument(argc, argv, 1, 20);

    bench::BrowseApp application;
    if (!application.start("live_bench"))
        return 1;
    VexaVideoHDAppDelegate* delegate = application.delegate();
    QWidget* window = delegate->window();
    window->show();
    PumpUntil([] { return false; }, 1.0);  // the first page settles first
    LiveViewController* live = nullptr;
    for (ViewController* screen : delegate->tabBarController()->viewControllers())
        if (auto* candidate = qobject_cast<LiveViewController*>(screen))
            live = candidate;
    if (!live) {
        std::fprintf(stderr, "live_bench: no live tab\n");
        return 1;
    }

    bench::printHeader();
    auto start = Clock::now();
    delegate->tabBarController()->setSelectedIndex(3);
    if (!drawn(live, window)) {
        std::fprintf(stderr, "live_bench: the live tab did not load\n");
        return 1;
    }
    report("live tab shown -> both columns drawn", {msSince(start)});

    std::vector<double> days;
    for (int round = 0; round < rounds; ++round) {
        start = Clock::now();
        round % 2 == 0 ? live->arrowRightButton()->click() : live->arrowLeftButton()->click();
        if (!drawn(live, window)) {
            std::fprintf(stderr, "live_bench: a day did not load\n");
            return 1;
        }
        days.push_back(msSince(start));
    }
    report("day arrow -> day's lists drawn", days);

    std::vector<double> categories;
    for (int round = 0; round < rounds; ++round) {
        QList<QPushButton*> buttons = live->catalogView()->buttons(0);
        start = Clock::now();
        buttons.value(round % 2 == 0 ? 1 : 0)->click();
        if (!drawn(live, window)) {
            std::fprintf(stderr, "live_bench: a category did not load\n");
            return 1;
        }
        categories.push_back(msSince(start));
    }
    report("category -> its lists drawn", categories);
    return 0;
}
