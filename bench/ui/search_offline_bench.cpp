// Prints one table:
//  - from Return in the search field to the query's first page of cells
//    drawn, against the demo service on loopback, over R rounds;
//  - opening a history popover of N rows (read from the database, built,
//    drawn once), over R rounds;
//  - counting the downloads' allocated bytes over F files, over R rounds.
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "app/store/DatabaseHelper.h"
#include "bench/ui/browse_bench_app.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/browse/offline/OFFLineViewController.h"
#include "ui/browse/search/SerachViewController.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Popover.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

using bench::Clock;
using bench::msSince;
using bench::report;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::useApplicationLook();
    const int rounds = bench::countArgument(argc, argv, 1, 10);
    const int rows = bench::countArgument(argc, argv, 2, 500);
    const int files = bench::countArgument(argc, argv, 3, 2000);

    bench::BrowseApp application;
    if (!application.start("search_offline_bench"))
        return 1;
    VexaVideoHDAppDelegate* delegate = application.delegate();
    auto* search = delegate->window()->findChild<SerachViewController*>();
    if (!search || !PumpUntil([&] { return !search->isWaiting() && !search->grid()->cells().isEmpty(); }, 60)) {
        std::fprintf(stderr, "search_offline_bench: the hot list did not load\n");
        return 1;
    }

    bench::printHeader();
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        search->searchText()->setText(round % 2 ? QStringLiteral("新闻") : QStringLiteral("视频"));
        const auto start = Clock::now();
        search->searchButtonClick();
        if (!PumpUntil([&] { return !search->isWaiting() && search->grid()->cells().size() == 20; }, 60)) {
            std::fprintf(stderr, "search_offline_bench: the query did not load\n");
            return 1;
        }
        search->repaint();
        times.push_back(msSince(start));
    }
    report("Return -> first page of 20 cells drawn", times);
    WebImageApi::cancelAll();
    WebApi::cancelAll();

    {
        DatabaseHelper db;
        for (int i = 0; i < rows; ++i) {
            Video v;
            v.title = "播放记录" + std::to_string(i);
            v.videoId = i + 1;
            v.playPosition = i * 1000;
            v.duration = "600000";
            db.insertVideo(v, 2);
        }
    }
    times.clear();
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        Popover* popover = SearchHistoryViewController::present(SearchHistoryViewController::kPlayHistory, search,
                                                                search->searchHistoryButton());
        QPixmap canvas(popover->size());
        popover->render(&canvas);
        times.push_back(msSince(start));
        popover->close();
        PumpUntil([] { return false; }, 0.02);
    }
    char label[64];
    std::snprintf(label, sizeof label, "open play history of %d rows", rows);
    report(label, times);

    TempDir downloads;
    for (int i = 0; i < files; ++i) {
        std::ofstream out(downloads.file(std::to_string(i) + ".mav"), std::ios::binary);
        out << std::string(4096, 'x');
    }
    times.clear();
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        if (OFFLineViewController::allocatedBytes(downloads.path()) == 0)
            return 1;
        times.push_back(msSince(start));
    }
    std::snprintf(label, sizeof label, "allocated bytes of %d files", files);
    report(label, times);

    return 0;
}
