// What a hostile service can make of the first page: list answers of
// thousands of items, and pictures that decode to far more pixels than a
// cell shows. The service is a local route server standing in for the
// recommendation, focus and picture hosts. For each case: the time from the
// click on 推荐 to the page shown, the longest the GUI thread went without
// turning its event loop meanwhile (and while the pictures settle), the peak
// resident memory of the case, whole and above where it started, and the resident
// growth over the first and the second half of C more cycles of the case
// (per 100 cycles), printed beside the figures measured
// before lists were bounded and pictures decoded at cell size.
//   build/bench/ui/flood_bench [cycles, default 100] [only the cases whose name holds TEXT]
// Needs a display (xvfb-run -a -s "-screen 0 1280x1024x24" ...).
#include "app/content/ServiceHosts.h"
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "bench/ui/browse_bench_app.h"
#include "bench/ui/process_memory.h"
#include "tests/support/main_loop.h"
#include "tests/support/png_bytes.h"
#include "tests/support/route_server.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/browse/firstpage/NaviCellView.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>

namespace {

using bench::Clock;
using bench::msSince;

using bench::resetPeak;
using bench::statusKb;

// The longest time the GUI thread went between two turns of its loop.
class StallMeter {
public:
    StallMeter() {
        _timer.setInterval(2);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _longest = std::max(_longest, _sinceLast.restart());
        });
    }
    void start() {
        _longest = 0;
        _sinceLast.start();
        _timer.start();
    }
    qint64 stop() {
        _timer.stop();
        return std::max(_longest, _sinceLast.elapsed());
    }

private:
    QTimer _timer;
    QElapsedTimer _sinceLast;
    qint64 _longest = 0;
};

std::string repeat(const std::string& item, int count) {
    std::string items;
    items.reserve(item.size() * count + count);
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + item;
    return items;
}

struct Case {
    const char* what;
    const char* baseline;  // measured before the bounds, on the same kind of machine
    int items;             // list items; 0: empty objects
    int emptyObjects;
    const char* picture;   // picture path every item shows, or null
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::useApplicationLook();
    const int cycles = bench::countArgument(argc, argv, 1, 100);
    const std::string only = argc > 2 ? argv[2] : "";

    RouteServer hostile;
    std::mutex lock;
    std::string list;
    const std::string smallPicture = SolidPng(120, 90), bigPicture = SolidPng(2000, 2000),
                      bombPicture = SolidPng(5600, 5600);
    hostile.routes().Get("/video/videointerface/list.php", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock);
        res.set_content(list, "application/json");
    });
    const std::string focus = R"({"result":{"data":[)" + repeat(R"({"title":"焦点","url":"1"})", 5) + "]}}";
    hostile.routes().Get("/517/2012/0112/2.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(focus, "application/json");
    });
    auto picture = [](const std::string& bytes) {
        return [&bytes](const httplib::Request&, httplib::Response& res) { res.set_content(bytes, "image/png"); };
    };
    hostile.routes().Get(R"(/small/\d+\.png)", picture(smallPicture));
    hostile.routes().Get(R"(/big/\d+\.png)", picture(bigPicture));
    hostile.routes().Get(R"(/bomb/\d+\.png)", picture(bombPicture));
    if (!hostile.start())
        return 1;

    bench::BrowseApp application;
    if (!application.start("flood_bench"))
        return 1;
    auto* page = application.delegate()->window()->findChild<FirstPageViewController*>();
    if (!page || !PumpUntil([&] { return !page->isWaiting() && !page->isLoadingPage(); }, 60)) {
        std::fprintf(stderr, "flood_bench: the first page did not load\n");
        return 1;
    }
    ServiceHosts::set(ServiceHosts::Recommend, hostile.base());
    ServiceHosts::set(ServiceHosts::Portal, hostile.base());
    NaviCellView* recommendation = nullptr;
    for (NaviCellView* cell : page->naviCells())
        if (cell->channelType() == 12)
            recommendation = cell;

    // Pictures first: memory a list case freed but kept would hide their peaks.
    const Case cases[] = {
        {"pictures: 20 x 2000x2000 PNG (13 KB)", "1.2 GB", 20, 0, "/big/"},
        {"pictures: 20 x 5600x5600 PNG", "8.8 GB", 20, 0, "/bomb/"},
        {"list: 3000 items (480 KB)", "~2 s stall, +150 MB", 3000, 0, "/small/"},
        {"list: 24000 items (3.8 MB)", "~70 s stall, 1.9 GB", 24000, 0, "/small/"},
        {"list: 100000 empty objects (400 KB)", "> 30 min stall", 0, 100000, nullptr},
    };
    StallMeter stalls;
    // One cycle: the click, the page shown, its pictures settled, a scroll to
    // the end and back. Its time to the page shown, in ms.
    auto cycle = [&](const Case& c) {
        const auto start = Clock::now();
        bench::click(recommendation);
        if (!PumpUntil([&] { return !page->isWaiting() && !page->isLoadingPage(); }, 3600))
            return -1.0;
        const double shown = msSince(start);
        // Pictures settle: every cell made shows its picture (a refused one
        // never does, so the wait is bounded).
        PumpUntil([&] {
            for (VideoCellView* cell : page->grid()->cells())
                if (!cell->hasPicture())
                    return false;
            return true;
        }, c.picture ? 1.0 : 0.0);
        QScrollBar* bar = page->grid()->verticalScrollBar();
        bar->setValue(bar->maximum());
        PumpUntil([] { return false; }, 0.1);
        bar->setValue(0);
        PumpUntil([] { return false; }, 0.1);
        // Cells let go from here, outside any event, are deleted when the
        // event loop turns; the bench pumps events without one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown;
    };

    std::printf("%-38s %9s %9s %9s %9s %13s %13s   %s\n", "case", "shown ms", "stall ms", "peak MB", "peak +MB",
                "MB/100 early", "MB/100 late", "before the bounds");
    for (const Case& c : cases) {
        if (std::string(c.what).find(only) == std::string::npos)
            continue;
        std::string items;
        if (c.emptyObjects) {
            items = repeat("{}", c.emptyObjects);
        } else {
            for (int i = 0; i < c.items; ++i) {
                std::string item = R"({"title":"视频：第)" + std::to_string(i) + R"(个","url":"http://v/b/1-1.html")";
                if (c.picture)
                    item += R"(,"pic":")" + hostile.base() + c.picture + std::to_string(i) + R"(.png")";
                items += (i ? "," : "") + item + "}";
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            list = R"({"data":[{"data":[)" + items + "]}]}";
        }
        WebImageApi::cancelAll();
        WebApi::cancelAll();
        PumpUntil([] { return false; }, 0.3);
        const long before = statusKb("VmRSS");
        resetPeak();
        stalls.start();
        const double shown = cycle(c);
        const qint64 stall = stalls.stop();
        const long peak = statusKb("VmHWM");
        if (shown < 0) {
            std::printf("%-38s did not show\n", c.what);
            continue;
        }
        // Growth in the first and the second half of the cycles apart: memory
        // the allocator keeps for the next large answer levels off, a leak
        // does not.
        const long afterFirst = statusKb("VmRSS");
        const int half = std::max(1, cycles / 2);
        for (int i = 0; i < half; ++i)
            cycle(c);
        const long afterHalf = statusKb("VmRSS");
        for (int i = half; i < cycles; ++i)
            cycle(c);
        const long afterCycles = statusKb("VmRSS");
        auto per100 = [](long fromKb, long toKb, int count) {
            return count > 0 ? (toKb - fromKb) / 1024.0 * 100.0 / count : 0.0;
        };
        std::printf("%-38s %9.0f %9lld %9.1f %9.1f %13.1f %13.1f   %s\n", c.what, shown,
                    static_cast<long long>(stall), peak / 1024.0, (peak - before) / 1024.0,
                    per100(afterFirst, afterHalf, half), per100(afterHalf, afterCycles, cycles - half), c.baseline);
        std::fflush(stdout);
    }
    WebImageApi::cancelAll();
    WebApi::cancelAll();
    ServiceHosts::reset();
    return 0;
}
