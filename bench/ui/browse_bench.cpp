// Prints two tables:
//  - from a click on a navigation entry of the first page (推荐, 榜单) to its
//    first page of cells drawn with every picture, against the demo service
//    on loopback, over R rounds;
//  - laying out and drawing a grid of N cells (creating them, one layout,
//    one full repaint of the list), over R rounds.
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "bench/ui/browse_bench_app.h"
#include "tests/support/main_loop.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/browse/firstpage/NaviCellView.h"
#include "ui/kit/Kit.h"

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::click;
using bench::Clock;
using bench::msSince;
using bench::report;

bool pageDrawnWithPictures(FirstPageViewController* page) {
    if (page->isWaiting() || page->isLoadingPage() || page->grid()->cells().isEmpty())
        return false;
    for (VideoCellView* cell : page->grid()->cells())
        if (!isEmptyText(cell->getVideo()->thumbnailUrl) && !cell->hasPicture())
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::useApplicationLook();
    const int rounds = bench::countArgument(argc, argv, 1, 10);
    const int cellCount = bench::countArgument(argc, argv, 2, 200);

    bench::BrowseApp application;
    if (!application.start("browse_bench"))
        return 1;
    VexaVideoHDAppDelegate* delegate = application.delegate();
    auto* page = delegate->window()->findChild<FirstPageViewController*>();
    if (!page || !PumpUntil([&] { return pageDrawnWithPictures(page); }, 60)) {
        std::fprintf(stderr, "browse_bench: the first page did not load\n");
        return 1;
    }

    bench::printHeader();
    for (int code : {12, 10}) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            NaviCellView* entry = nullptr;
            for (NaviCellView* cell : page->naviCells())
                if (cell->channelType() == code)
                    entry = cell;
            const auto start = Clock::now();
            click(entry);
            if (!PumpUntil([&] { return pageDrawnWithPictures(page); }, 60)) {
                std::fprintf(stderr, "browse_bench: entry %d did not load\n", code);
                return 1;
            }
            page->repaint();
            times.push_back(msSince(start));
        }
        report(code == 12 ? "click 推荐 -> cells drawn with pictures" : "click 榜单 -> cells drawn with pictures", times);
    }
    WebImageApi::cancelAll();
    WebApi::cancelAll();

    // A grid of many cells without pictures to fetch: creating, one layout,
    // one full repaint.
    std::vector<double> create, layout, draw;
    for (int round = 0; round < rounds; ++round) {
        QWidget window;
        window.resize(948, 724);
        auto* grid = new PagedGrid(&window);
        grid->setGeometry(0, 0, 948, 724);
        window.show();
        PumpUntil([] { return false; }, 0.05);
        auto start = Clock::now();
        for (int i = 0; i < cellCount; ++i) {
            auto video = std::make_shared<Video>();
            video->title = "视频：第" + std::to_string(i) + "个视频";
            video->channelType = i % 2 ? 0 : 5;
            auto* cell = new VideoCellView;
            grid->addCell(cell);
            cell->showVideo(video);
        }
        create.push_back(msSince(start));
        start = Clock::now();
        grid->relayout();
        layout.push_back(msSince(start));
        start = Clock::now();
        // Every row of the grid is drawn once: the content is rendered whole.
        QPixmap canvas(grid->widget()->size());
        grid->widget()->render(&canvas);
        draw.push_back(msSince(start));
    }
    char label[64];
    std::snprintf(label, sizeof label, "create %d cells", cellCount);
    report(label, create);
    std::snprintf(label, sizeof label, "lay out %d cells", cellCount);
    report(label, layout);
    std::snprintf(label, sizeof label, "draw %d cells (whole grid)", cellCount);
    report(label, draw);

    return 0;
}
