// Prints one table of the detail panel's speed against the demo service on
// loopback, over R rounds each:
//  - a click on a video cell of the first page until the detail panel is
//    drawn with the video's facts and every related row (the embedded player
//    starts meanwhile, as it does for a user);
//  - a click on a month of a weekly variety show's episode filter until the
//    episode strip is drawn, and until every episode's picture is in;
//  - a click on the comment tab until its first page of 10 rows is drawn, and
//    a click on the footer until the next 10 are.
#include "app/content/Setting.h"
#include "bench/ui/browse_bench_app.h"
#include "tests/support/main_loop.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/detail/RelativeVideoView.h"
#include "ui/browse/detail/VideoCommentsView.h"
#include "ui/browse/detail/VideoInfoViewController.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/kit/Kit.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using bench::click;
using bench::Clock;
using bench::msSince;
using bench::report;

// Every wait in this file gives up after this long, and a wait that runs out is reported as a
// failed step rather than as a slow figure.
const double kTimeout = 60;

// Prints the reason and returns false, so a step can end with `return fail(...)` and the chain of
// steps in main stops at the first failure.
bool fail(const char* what) {
    std::fprintf(stderr, "detail_bench: %s\n", what);
    return false;
}

// Panels that exist but are hidden are skipped, so a closed panel counts as gone; nullptr when no
// visible panel is found.
VideoInfoViewController* detailScreen(QWidget* window) {
    for (auto* screen : window->findChildren<VideoInfoViewController*>())
        if (screen->isVisible())
            return screen;
    return nullptr;
}

// Gives 0 while the widget named relatedListContent does not exist yet, so a wait on the count
// keeps pumping instead of failing.
int relatedRows(VideoInfoViewController* screen) {
    auto* content = screen->findChild<QWidget*>(QStringLiteral("relatedListContent"));
    return content ? int(content->findChildren<RelativeVideoView*>().size()) : 0;
}

// Does not report a timeout itself; callers check detailScreen afterwards to see whether the panel
// really closed.
void closeDetail(QWidget* window) {
    if (VideoInfoViewController* screen = detailScreen(window)) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(screen, &esc);
    }
    PumpUntil([&] { return detailScreen(window) == nullptr; }, kTimeout);
}

// The rounds click the first eight cells in turn, or fewer if the page has fewer. With 10 rounds
// and 8 cells, rounds 8 and 9 click cells 0 and 1 again.
bool openFromCells(QWidget* window, FirstPageViewController* page, int rounds) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const QList<VideoCellView*> cells = page->grid()->cells();
        const auto start = Clock::now();
        click(cells[round % std::min<int>(8, int(cells.size()))]);
        VideoInfoViewController* screen = nullptr;
        // Done once the panel shows its video facts and holds as many related rows as the first
        // page holds cells.
        if (!PumpUntil([&] {
                screen = detailScreen(window);
                return screen && screen->videoInfo() && relatedRows(screen) == cells.size();
            }, kTimeout))
            return fail("the detail panel did not fill");
        // The repaint draws at once, so the figure includes the drawing and not only the arrival
        // of the data.
        screen->repaint();
        times.push_back(msSince(start));
        // Closing between rounds makes each click open a new panel; a panel that is still visible
        // ends the bench.
        closeDetail(window);
        if (detailScreen(window))
            return fail("the detail panel did not close");
    }
    report("click cell -> facts and related rows drawn", times);
    return true;
}

// Opens a weekly show through BrowseHost and collects the distinct (year, month) pairs of its
// episodes in first-seen order. At least two pairs are needed so the rounds can switch between
// them.
bool switchMonths(QWidget* window, int rounds) {
    auto show = std::make_shared<Video>();
    show->title = "周末去哪儿";
    show->videoInfoUrl = Setting::getVideoInfoUrl(4, "arts1");
    show->channelType = 5;
    BrowseHost::openVideo(show, nullptr);
    VideoInfoViewController* screen = nullptr;
    if (!PumpUntil([&] { return (screen = detailScreen(window)) && screen->videoInfo(); }, kTimeout))
        return fail("the variety show did not open");
    std::vector<std::pair<int, int>> months;
    for (const VideoPtr& e : screen->videoInfo()->getChildVideos()) {
        const auto month = VideoInfoViewController::filingMonth(*e);
        if (std::find(months.begin(), months.end(), month) == months.end())
            months.push_back(month);
    }
    if (months.size() < 2)
        return fail("the variety show airs in one month only");
    click(screen->findChild<QPushButton*>(QStringLiteral("episodeTab")));
    QWidget* strip = screen->findChild<QWidget*>(QStringLiteral("episodeStripContent"));
    std::vector<double> drawn, pictures;
    for (int round = 0; round < rounds; ++round) {
        // Round r picks pair (r + 1) mod count. With three months the rounds pick 1, 2, 0, 1, and
        // so on.
        const auto [year, month] = months[size_t(round + 1) % months.size()];
        // The year is clicked before the clock starts, so only the month click is timed.
        click(screen->findChild<QPushButton*>(QStringLiteral("year_%1").arg(year)));
        const auto start = Clock::now();
        click(screen->findChild<QPushButton*>(QStringLiteral("month_%1").arg(month)));
        strip->repaint();
        drawn.push_back(msSince(start));
        // The pictures figure keeps the same start as the drawn figure, so it is never smaller
        // than the drawn one.
        if (!PumpUntil([&] {
                for (VideoCellView* cell : strip->findChildren<VideoCellView*>())
                    if (!cell->hasPicture())
                        return false;
                return true;
            }, kTimeout))
            return fail("episode pictures did not arrive");
        pictures.push_back(msSince(start));
    }
    report("click month -> episode strip drawn", drawn);
    report("click month -> every episode picture in", pictures);
    closeDetail(window);
    return true;
}

// Opens the first cell of the first page, then times the comment tab and the footer in each round.
bool pageComments(QWidget* window, FirstPageViewController* page, int rounds) {
    click(page->grid()->cells().first());
    VideoInfoViewController* screen = nullptr;
    if (!PumpUntil([&] { return (screen = detailScreen(window)) && screen->videoInfo(); }, kTimeout))
        return fail("the news video did not open");
    VideoCommentsView* comments = screen->commentsView();
    auto* related = screen->findChild<QPushButton*>(QStringLiteral("relatedButton"));
    auto* commentTab = screen->findChild<QPushButton*>(QStringLiteral("commentButton"));
    auto* footer = screen->findChild<QPushButton*>(QStringLiteral("commentFooter"));
    std::vector<double> first, next;
    for (int round = 0; round < rounds; ++round) {
        // Switching to the related tab first means the timed click on the comment tab changes tabs
        // every round.
        click(related);
        auto start = Clock::now();
        click(commentTab);
        // Counts of exactly 10 and then 20 rows, with no next-page load pending, mark the first
        // and second pages as in.
        if (!PumpUntil([&] { return comments->rowCount() == 10 && !comments->isLoadingNextPage(); }, kTimeout))
            return fail("the first comment page did not arrive");
        comments->repaint();
        first.push_back(msSince(start));
        start = Clock::now();
        click(footer);
        if (!PumpUntil([&] { return comments->rowCount() == 20 && !comments->isLoadingNextPage(); }, kTimeout))
            return fail("the second comment page did not arrive");
        comments->repaint();
        next.push_back(msSince(start));
    }
    report("click comments -> first 10 rows drawn", first);
    report("click footer -> next 10 rows drawn", next);
    closeDetail(window);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::useApplicationLook();
    const int rounds = bench::countArgument(argc, argv, 1, 10);

    bench::BrowseApp application;
    if (!application.start("detail_bench"))
        return 1;
    QWidget* window = application.delegate()->window();
    auto* page = window->findChild<FirstPageViewController*>();
    // The step that clicks cells cycles through up to eight of them, so the wait asks for at least
    // eight.
    if (!page || !PumpUntil([&] { return !page->isLoadingPage() && page->grid()->cells().size() >= 8; }, kTimeout)) {
        std::fprintf(stderr, "detail_bench: the first page did not load\n");
        return 1;
    }
    bench::printHeader();
    // The && stops at the first step that fails. Each step closes its panel at the end, so the
    // next step starts from the first page.
    if (!openFromCells(window, page, rounds) || !switchMonths(window, rounds) || !pageComments(window, page, rounds))
        return 1;
    return 0;
}
