// The first page against the demo service: the recommendation with its
// carousel and pictures, the ranking with its filters, the navigation
// column, and keyboard use of the grid.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/AnswerBounds.h"
#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/browse/firstpage/NaviCellView.h"
#include "ui/kit/PagedCarousel.h"
#include "ui/shell/MPTabBarController.h"
#include "tests/support/route_server.h"

#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <mutex>

namespace {

class FirstPage : public BrowseFixture {
protected:
    FirstPageViewController* page() const { return find<FirstPageViewController>(); }
    // Searches the navigation cells one by one for the given channelType and returns nullptr when
    // none has it, so a caller that dereferences the result without an ASSERT depends on the
    // column holding that code.
    NaviCellView* naviCell(int code) const {
        for (NaviCellView* cell : page()->naviCells())
            if (cell->channelType() == code)
                return cell;
        return nullptr;
    }
    int cellCount() const { return static_cast<int>(page()->grid()->cells().size()); }
    // True only when the page is neither waiting nor loading a page; tests often also require
    // cells, because a list that ends in the empty state is loaded too.
    bool loaded() const { return !page()->isWaiting() && !page()->isLoadingPage(); }
};

// Each test gets the page again through page(), which calls find on every use, so the checks
// always see the current widget tree.
TEST_F(FirstPage, OpensOnTheRecommendationWithItsCarouselAndPictures) {
    ASSERT_NE(page(), nullptr);
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    ASSERT_NE(naviCell(12), nullptr);
    EXPECT_TRUE(naviCell(12)->isHighlighted());
    EXPECT_FALSE(naviCell(10)->isHighlighted());
    EXPECT_EQ(naviCell(12)->columnText(), QStringLiteral("推荐"));
    EXPECT_EQ(naviCell(10)->columnText(), QStringLiteral("榜单"));
    EXPECT_TRUE(page()->catalogView()->isHidden());
    EXPECT_FALSE(page()->grid()->isFooterVisible());

    // The carousel starts on its middle page, whatever the number of items.
    PagedCarousel* carousel = page()->carousel();
    ASSERT_NE(carousel, nullptr);
    const int count = static_cast<int>(page()->focusList().size());
    ASSERT_GT(count, 0);
    EXPECT_EQ(carousel->count(), count);
    // The carousel opens on the lower middle index: 5 items give (5 - 1) / 2 = 2, 4 items give 1,
    // and 1 item gives 0. The focus name must match the title at that same index.
    EXPECT_EQ(carousel->currentIndex(), (count - 1) / 2);
    EXPECT_EQ(page()->focusName(),
              QString::fromStdString(textOrEmpty(page()->focusList()[(count - 1) / 2]->title)));
    EXPECT_EQ(page()->grid()->topBlock()->y(), 0);
    // The top block sits at the grid's origin and the first cell starts at or below its bottom
    // edge, so the carousel block never covers a cell.
    EXPECT_GE(page()->grid()->cells().first()->y(), page()->grid()->topBlock()->height());

    // Pictures replace the placeholders: every cell with a picture address.
    ASSERT_TRUE(waitFor([&] {
        // Only cells whose video has a non-empty thumbnailUrl must show a picture; cells without
        // an address may keep their placeholder.
        for (VideoCellView* cell : page()->grid()->cells())
            if (!isEmptyText(cell->getVideo()->thumbnailUrl) && !cell->hasPicture())
                return false;
        return true;
    }));
    // Each focus picture was asked for, one request per item.
    EXPECT_TRUE(waitFor([&] { return static_cast<int>(received("/img/").size()) >= count; }));

    // Paging wraps between the last and the first page, and the name follows.
    carousel->setCurrentIndex(count - 1);
    // From the last index, Right wraps to 0 and Left wraps back to count - 1; with a single item
    // both keys leave the index at 0.
    QTest::keyClick(carousel, Qt::Key_Right);
    EXPECT_EQ(carousel->currentIndex(), 0);
    EXPECT_EQ(page()->focusName(), QString::fromStdString(textOrEmpty(page()->focusList()[0]->title)));
    QTest::keyClick(carousel, Qt::Key_Left);
    EXPECT_EQ(carousel->currentIndex(), count - 1);

    // The wheel turned down over the carousel scrolls the page, not the carousel.
    QWheelEvent wheel(QPointF(300, 100), carousel->mapToGlobal(QPointF(300, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(carousel, &wheel);
    EXPECT_EQ(carousel->currentIndex(), count - 1);
    EXPECT_GT(page()->grid()->verticalScrollBar()->value(), 0);
}

TEST_F(FirstPage, ItsListsAreAskedForOnceAtLaunch) {
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    // The half-second pause lets any late duplicate request arrive before the exactly-one counts
    // are checked.
    settle(0.5);
    EXPECT_EQ(received("/517/2012/0112/2.json").size(), 1u);
    // Counts only list.php requests whose address carries both query parts.
    EXPECT_EQ(received("list.php", {"dpc=1", "not_info=1"}).size(), 1u);
}

TEST_F(FirstPage, RankingShowsItsFiltersAndSendsTheChosenCode) {
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    // Code 10 is the entry whose column text was checked as 榜单 in the first test.
    click(naviCell(10));
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    EXPECT_TRUE(naviCell(10)->isHighlighted());
    EXPECT_FALSE(naviCell(12)->isHighlighted());
    EXPECT_FALSE(page()->grid()->isFooterVisible());
    // The ranking page has no carousel, so carousel() returns nullptr rather than a hidden widget.
    EXPECT_EQ(page()->carousel(), nullptr);
    CatalogView* catalog = page()->catalogView();
    ASSERT_FALSE(catalog->isHidden());
    ASSERT_EQ(catalog->rowCount(), 1);
    // The ranking shows one filter row of 15 buttons with the first one selected, and it sends
    // exactly one ranking request for that default.
    EXPECT_EQ(catalog->buttons(0).size(), 15);
    EXPECT_EQ(catalog->selectedIndex(0), 0);
    EXPECT_EQ(received("/ws/GetTopDataList.php").size(), 1u);

    // 新闻 asks for its own ranking.
    QPushButton* news = catalog->buttons(0).at(1);
    // The ASSERT on the button text stops the test if the filter order changes, before a wrong
    // button is clicked.
    ASSERT_EQ(news->text(), QStringLiteral("新闻"));
    click(news);
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    EXPECT_EQ(catalog->selectedIndex(0), 1);
    EXPECT_EQ(received("/ws/GetTopDataList.php", {"top_cat=sp_xw_pdpx"}).size(), 1u);

    // 教育 has no ranking address: the list ends in the empty state at once.
    QPushButton* education = catalog->buttons(0).at(7);
    ASSERT_EQ(education->text(), QStringLiteral("教育"));
    click(education);
    // An entry with no ranking address sends nothing; the page must stop waiting, make no cells
    // and show no alert, only the empty state.
    ASSERT_TRUE(waitFor([&] { return page()->emptyStateView()->isVisible(); }, 10));
    EXPECT_FALSE(page()->isWaiting());
    EXPECT_EQ(cellCount(), 0);
    EXPECT_EQ(visibleAlert(QStringLiteral("没有更多视频!")), nullptr);
}

TEST_F(FirstPage, AFailedFirstPageShowsTheEmptyStateAndAClickReloads) {
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    // times=1 limits the fault to the first matching request, so the reload started by clicking
    // the empty state reaches the service.
    control("/control/fault?match=/ws/GetTopDataList.php&demo_drop=0&times=1");
    click(naviCell(10));
    ASSERT_TRUE(waitFor([&] { return page()->emptyStateView()->isVisible(); }));
    EXPECT_FALSE(page()->isWaiting());
    EXPECT_EQ(cellCount(), 0);
    EXPECT_EQ(visibleAlert(QStringLiteral("没有更多视频!")), nullptr);

    click(page()->emptyStateView());
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    EXPECT_FALSE(page()->emptyStateView()->isVisible());
    // The click on the empty state sends a second ranking request, and that request fills the
    // grid.
    EXPECT_EQ(received("/ws/GetTopDataList.php").size(), 2u);
}

TEST_F(FirstPage, APageWithdrawnByAnotherScreenIsAskedForAgainWhenShown) {
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    // The ranking answers slowly; meanwhile another screen cancels every
    // queued request, so the answer never comes.
    control("/control/fault?match=/ws/GetTopDataList.php&demo_stall=1500&times=1");
    click(naviCell(10));
    // Cancelling only after the request is seen ensures that cancelAll withdraws a request already
    // sent, not one still to come.
    ASSERT_TRUE(waitFor([&] { return received("/ws/GetTopDataList.php").size() == 1; }));
    WebApi::cancelAll();
    // 2.5 seconds outlasts the 1500 stall, so an answer that survived the cancel would have
    // arrived by now.
    settle(2.5);
    EXPECT_TRUE(page()->isWaiting());
    EXPECT_EQ(cellCount(), 0);

    // Nothing re-requests on its own; viewWillAppear must notice the withdrawn page and ask again,
    // which makes the second request.
    page()->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    EXPECT_EQ(received("/ws/GetTopDataList.php").size(), 2u);
}

TEST_F(FirstPage, APageWithdrawnWhileAPanelWasOpenIsAskedForAgainWhenItCloses) {
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    control("/control/fault?match=/ws/GetTopDataList.php&demo_stall=1500&times=1");
    click(naviCell(10));
    ASSERT_TRUE(waitFor([&] { return received("/ws/GetTopDataList.php").size() == 1; }));
    // The chooser opens over the page and closes again, cancelling everything.
    click(page()->addButton());
    // Opening the channel chooser from the add button shows a popover; the wait limit of 10 gives
    // it time to appear.
    ASSERT_TRUE(waitFor([&] { return _delegate->channelPopover() != nullptr; }, 10));
    QPushButton* close = _delegate->channelPopover()->findChild<QPushButton*>("closeButton");
    // Closing the chooser through its child named closeButton must ask again for the withdrawn
    // ranking.
    click(close);
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    EXPECT_EQ(received("/ws/GetTopDataList.php").size(), 2u);
}

TEST_F(FirstPage, PicturesWithdrawnWhileAPanelWasOpenAreAskedForAgain) {
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    // times=200 stalls the picture requests throughout the test, so some are still pending when
    // the panel opens.
    control("/control/fault?match=/img/&demo_stall=1500&times=200");
    click(naviCell(10));
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    // Waiting for the first picture request keeps the panel from opening before any picture has
    // been requested.
    ASSERT_TRUE(waitFor([&] { return !received("/img/").empty(); }));
    click(page()->addButton());
    ASSERT_TRUE(waitFor([&] { return _delegate->channelPopover() != nullptr; }, 10));
    click(_delegate->channelPopover()->findChild<QPushButton*>("closeButton"));
    EXPECT_TRUE(waitFor([&] {
        for (VideoCellView* cell : page()->grid()->cells())
            if (!isEmptyText(cell->getVideo()->thumbnailUrl) && !cell->hasPicture())
                return false;
        return true;
    }));
}

// A hostile service floods the first page: thousands of items, or a hundred
// thousand empty objects, well under the answer size bound. One page of the
// list is kept, the carousel keeps a handful of focus items, and cells are
// made only for the rows in and near the view as the list scrolls.
TEST_F(FirstPage, AFloodedFirstPageKeepsOnePageAndMakesCellsAsTheyScroll) {
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 0; }));
    // Joins count copies of item with commas: 3 gives "x,x,x" and 0 gives an empty string.
    auto repeat = [](const std::string& item, int count) {
        std::string items;
        for (int i = 0; i < count; ++i)
            items += (i ? "," : "") + item;
        return items;
    };
    RouteServer hostile;
    // The server handler runs on the server's thread while the test swaps list between cases, so
    // both sides take this lock.
    std::mutex lock;
    std::string list;
    hostile.routes().Get("/video/videointerface/list.php", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock);
        res.set_content(list, "application/json");
    });
    // The focus answer holds 3000 identical items; the carousel must keep only kMaxFocusPages of
    // them.
    const std::string focus = R"({"result":{"data":[)" + repeat(R"({"title":"焦点","url":"1"})", 3000) + "]}}";
    hostile.routes().Get("/517/2012/0112/2.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(focus, "application/json");
    });
    ASSERT_TRUE(hostile.start());
    // On scope exit, including an early return from a failed ASSERT, the hosts are reset and the
    // demo URL is set back, so later tests reach the demo service again.
    struct HostsBack {
        std::string demo;
        ~HostsBack() {
            ServiceHosts::reset();
            ServiceHosts::set("", demo);
        }
    } back{service()->Url()};
    // The recommendation and portal hosts now point at the local server, so the next load reads
    // list and focus from it.
    ServiceHosts::set(ServiceHosts::Recommend, hostile.base());
    ServiceHosts::set(ServiceHosts::Portal, hostile.base());

    struct Case { const char* what; std::string list; };
    const Case cases[] = {
        {"3000 items", R"({"data":[{"data":[)" + repeat(R"({"title":"视频：洪水","url":"http://v/b/1-1.html"})", 3000) + "]}]}"},
        {"100000 empty objects", R"({"data":[{"data":[)" + repeat("{}", 100000) + "]}]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(lock);
            list = c.list;
        }
        // Choosing code 12 again reloads the recommendation, this time from the local server with
        // the current case's list.
        click(naviCell(12));
        ASSERT_TRUE(waitFor([&] { return loaded() && page()->grid()->itemCount() > 0; }));
        PagedGrid* grid = page()->grid();
        // Both cases exceed kMaxListAnswerItems, so an item count exactly equal to the bound shows
        // that the list was cut to one page.
        EXPECT_EQ(grid->itemCount(), static_cast<int>(kMaxListAnswerItems));
        EXPECT_EQ(page()->videoList().size(), kMaxListAnswerItems);
        ASSERT_NE(page()->carousel(), nullptr);
        EXPECT_EQ(page()->carousel()->count(), static_cast<int>(FirstPageViewController::kMaxFocusPages));
        // Cells stay under a fixed bound of 4 * 20 even though the answer held thousands of items.
        EXPECT_LE(cellCount(), 4 * 20);

        QScrollBar* bar = grid->verticalScrollBar();
        // After a jump to the end, the last cell shows the last video and the first cell no longer
        // shows the first one, so cells follow the visible rows.
        bar->setValue(bar->maximum());
        settle(0.2);
        QList<VideoCellView*> atEnd = grid->cells();
        ASSERT_FALSE(atEnd.isEmpty());
        EXPECT_LE(atEnd.size(), 4 * 20);
        EXPECT_EQ(atEnd.last()->getVideo(), page()->videoList().back());
        EXPECT_NE(atEnd.first()->getVideo(), page()->videoList().front());
    }
}

TEST_F(FirstPage, ArrowKeysMoveThroughTheGridAndEnterOpensTheDetailPanel) {
    // More than 5 cells are needed because Down from cells[1] lands on cells[5], which implies
    // rows of four.
    ASSERT_TRUE(waitFor([&] { return loaded() && cellCount() > 5; }));
    QList<VideoCellView*> cells = page()->grid()->cells();
    // Focus as the window keeps it: another window may be active meanwhile.
    auto focused = [&] { return page()->window()->focusWidget(); };
    // The first Down on the grid focuses cells[0]; later keys go to the focused cell itself.
    QTest::keyClick(page()->grid(), Qt::Key_Down);
    EXPECT_EQ(focused(), cells[0]);
    QTest::keyClick(cells[0], Qt::Key_Right);
    EXPECT_EQ(focused(), cells[1]);
    QTest::keyClick(cells[1], Qt::Key_Down);
    EXPECT_EQ(focused(), cells[5]);
    QTest::keyClick(cells[5], Qt::Key_Up);
    EXPECT_EQ(focused(), cells[1]);
    lookAt("first_page_focused_cell");

    QTest::keyClick(cells[1], Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return _delegate->popover() != nullptr; }, 10));
    // Return opens the detail popover, and its controller title must equal the title of the cell's
    // video.
    EXPECT_EQ(_delegate->popover()->viewController()->title(),
              QString::fromStdString(textOrEmpty(cells[1]->getVideo()->title)));
    // An outside click leaves the detail panel open; Esc acts as its back button.
    QTest::mouseClick(_delegate->popover(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // After 0.8 seconds the popover must still exist and not be dismissed.
    settle(0.8);
    ASSERT_NE(_delegate->popover(), nullptr);
    EXPECT_FALSE(_delegate->popover()->isDismissed());
    QTest::keyClick(_delegate->popover()->viewController(), Qt::Key_Escape);
    // Escape on the controller closes the panel, and the delegate then returns no popover.
    EXPECT_TRUE(waitFor([&] { return _delegate->popover() == nullptr; }, 10));
}

}  // namespace

// Up and Down walk the navigation column; Return chooses the entry reached.
TEST_F(FirstPage, ArrowsWalkTheNavigationColumn) {
    // The wait limit of 30 allows the column to be laid out with at least two entries.
    ASSERT_TRUE(waitFor([&] { return loaded() && page()->naviCells().size() >= 2; }, 30));
    QList<NaviCellView*> column = page()->naviCells();
    // Sorting by y makes column[0] the topmost entry, whatever order naviCells() returns.
    std::sort(column.begin(), column.end(), [](NaviCellView* a, NaviCellView* b) { return a->y() < b->y(); });
    column[0]->setFocus(Qt::TabFocusReason);
    // Focus may arrive only after events are processed, so the test waits for it before pressing
    // keys.
    ASSERT_TRUE(waitFor([&] { return column[0]->hasFocus(); }, 5));
    QTest::keyClick(column[0], Qt::Key_Down);
    EXPECT_TRUE(column[1]->hasFocus());
    QTest::keyClick(column[1], Qt::Key_Up);
    EXPECT_TRUE(column[0]->hasFocus());
    QTest::keyClick(column[0], Qt::Key_Down);
    QTest::keyClick(column[1], Qt::Key_Return);
    // Return on the second entry chooses it, so that entry becomes the highlighted one.
    EXPECT_TRUE(waitFor([&] { return column[1]->isHighlighted(); }, 5));
}
