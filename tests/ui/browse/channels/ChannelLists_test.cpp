// The channels tab against the demo service: the chooser, the list panel
// with its filter bar and paging, and saving the user's channels.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/ChannelAdd.h"
#include "app/store/DatabaseHelper.h"
#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/channels/ChannelButtonView.h"
#include "ui/browse/channels/ChannelViewController.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/browse/firstpage/NaviCellView.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/browse/lists/VideoListViewController.h"
#include "ui/kit/Popover.h"
#include "ui/shell/MPTabBarController.h"
#include "ui/shell/PopoverView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <map>
#include <tuple>

namespace {

// The channel codes for news and films that the demo service serves.
constexpr int kNews = 0;
constexpr int kFilms = 3;

class ChannelLists : public BrowseFixture {
protected:
    ChannelViewController* chooser() const { return tab<ChannelViewController>(); }
    // The chooser as it appears inside the channel panel, as opposed to the one on the tab.
    // Returns null while no panel is open or when the panel holds something else.
    ChannelViewController* panelChooser() const {
        PanelView* panel = _delegate->channelPopover();
        return panel ? qobject_cast<ChannelViewController*>(panel->viewController()) : nullptr;
    }
    // Returns null when no button carries the code, so a missing channel fails at the click or the
    // check that uses it.
    static ChannelButtonView* button(ChannelViewController* chooser, int code) {
        for (ChannelButtonView* b : chooser->channelButtons())
            if (b->channelTag() == code)
                return b;
        return nullptr;
    }
    VideoListViewController* list() const {
        PanelView* panel = _delegate->channelPopover();
        return panel ? qobject_cast<VideoListViewController*>(panel->viewController()) : nullptr;
    }
    // True only when a list exists and neither its first load nor a page load is running.
    bool listLoaded() const { return list() && !list()->isWaiting() && !list()->isLoadingPage(); }
    // Videos in the grid, their cells made or not.
    int cellCount() const { return list() ? list()->grid()->itemCount() : 0; }

    // Index 1 is the channels tab. A failed assertion here returns only from this helper, so the
    // calling test continues.
    void openList(int code) {
        _delegate->tabBarController()->setSelectedIndex(1);
        ASSERT_NE(chooser(), nullptr);
        click(button(chooser(), code));
        ASSERT_TRUE(waitFor([&] { return list() != nullptr; }, 10));
    }

    // One pull at the bottom of the grid: the view moves to its end and the
    // wheel turns on down there.
    void pullAtBottom() {
        // Scrolling to the maximum first makes the following wheel notch arrive already at the
        // bottom, which is the situation in which the grid asks for a page.
        PagedGrid* grid = list()->grid();
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QWheelEvent wheel(QPointF(100, 100), grid->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid->viewport(), &wheel);
    }

    // Pairs of topic code and name in the order the database returns them. The result is empty
    // when the read fails.
    static std::vector<std::pair<int, std::string>> storedChannels() {
        std::vector<std::pair<int, std::string>> rows;
        if (auto all = DatabaseHelper().getChannelAdds())
            for (const ChannelAddPtr& row : *all)
                rows.emplace_back(row->channelTopicType, textOrEmpty(row->channelName));
        return rows;
    }
};

TEST_F(ChannelLists, AChannelOpensAPanelWithItsColumnsAndFilterRows) {
    openList(kFilms);
    // The popover must have settled at its resting frame before positions are read; until then its
    // content geometry is still animating.
    ASSERT_TRUE(waitFor([&] { return listLoaded() && cellCount() > 0; }));
    auto* panel = qobject_cast<PopoverView*>(_delegate->channelPopover());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->kind(), PopoverView::ListPanel);
    ASSERT_TRUE(waitFor([&] { return !panel->findChild<QWidget*>("panelContent")->geometry().isEmpty() &&
                                     panel->findChild<QWidget*>("panelContent")->geometry() == panel->restingFrame(); }, 10));
    // right() is inclusive, so right() + 1 is the panel's outer edge. That edge is 12 short of the
    // window's width.
    EXPECT_EQ(panel->restingFrame().right() + 1, _delegate->window()->width() - 12);

    // Five poster columns, 182 points apart from 30.
    QList<VideoCellView*> cells = list()->grid()->cells();
    ASSERT_GE(cells.size(), 6);
    EXPECT_EQ(cells[0]->pos(), QPoint(30, 0));
    EXPECT_EQ(cells[4]->pos(), QPoint(30 + 4 * 182, 0));
    // Five columns per row put the sixth cell, index 5, at the start of the second row, 230 down.
    EXPECT_EQ(cells[5]->pos(), QPoint(30, 230));
    EXPECT_EQ(cells[0]->height(), 230);

    // Three filter rows; choosing in one returns the others to their first value.
    CatalogView* catalog = list()->catalogView();
    ASSERT_EQ(catalog->rowCount(), 3);
    click(catalog->buttons(1).at(3));  // 地区: 台湾
    ASSERT_TRUE(waitFor([&] { return listLoaded(); }));
    // Choosing index 3 of row 1 sends leftid=area-3, which shows that a button's index goes into
    // the request as it is.
    EXPECT_EQ(received("/interface/movie/category.php", {"leftid=area-3"}).size(), 1u);
    click(catalog->buttons(0).at(2));  // 类型: 喜剧
    ASSERT_TRUE(waitFor([&] { return listLoaded(); }));
    EXPECT_EQ(received("/interface/movie/category.php", {"leftid=type-2"}).size(), 1u);
    EXPECT_EQ(catalog->selectedIndex(0), 2);
    EXPECT_EQ(catalog->selectedIndex(1), 0);
    EXPECT_EQ(catalog->selectedIndex(2), 0);
    EXPECT_EQ(list()->channelFilter()->getFilterName(), "喜剧");
}

TEST_F(ChannelLists, AnOutsideClickClosesTheListPanelAndItsLateAnswerIsDropped) {
    // The category request stalls 1500 ms once, so the panel is closed while the answer is still
    // pending.
    control("/control/fault?match=/interface/movie/category.php&demo_stall=1500&times=1");
    openList(kFilms);
    ASSERT_TRUE(waitFor([&] { return received("/interface/movie/category.php").size() == 1; }));
    QPointer<VideoListViewController> closing = list();
    // The point (20, 400) lies in the popover outside its content frame, and a click there closes
    // the panel.
    QTest::mouseClick(_delegate->channelPopover(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 400));
    ASSERT_TRUE(waitFor([&] { return _delegate->channelPopover() == nullptr; }, 10));
    // The answer would have arrived by now; it reaches nobody.
    settle(2.5);
    EXPECT_TRUE(closing.isNull());

    // Esc closes a list panel too.
    openList(kNews);
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return _delegate->channelPopover() == nullptr; }, 10));
}

TEST_F(ChannelLists, FastPullsAskForTheNextPageOnce) {
    openList(kNews);
    ASSERT_TRUE(waitFor([&] { return listLoaded() && cellCount() == 20; }));
    ASSERT_TRUE(list()->grid()->isFooterVisible());
    pullAtBottom();
    pullAtBottom();
    pullAtBottom();
    ASSERT_TRUE(waitFor([&] { return listLoaded() && cellCount() > 20; }));
    // Three pulls made before the first answer produce a single page-2 request.
    EXPECT_EQ(received("/zt_list", {"page=2"}).size(), 1u);
    EXPECT_EQ(cellCount(), 24);
    // The first page's cells stay where they were.
    EXPECT_EQ(list()->grid()->cellAt(20)->y(), 4 * 160);
}

TEST_F(ChannelLists, AFailedLaterPageIsAskedForAgainAndAnEmptyOneEndsTheList) {
    openList(kNews);
    ASSERT_TRUE(waitFor([&] { return listLoaded() && cellCount() == 20; }));
    // The next list request is dropped once, so page 2 fails a single time.
    control("/control/fault?match=/zt_list&demo_drop=0&times=1");
    pullAtBottom();
    ASSERT_TRUE(waitFor([&] { return received("/zt_list", {"page=2"}).size() == 1 && listLoaded(); }));
    // No alert, the footer stays and the same page is asked for again.
    EXPECT_EQ(visibleAlert(QStringLiteral("没有更多视频!")), nullptr);
    EXPECT_TRUE(list()->grid()->isFooterVisible());
    EXPECT_EQ(list()->grid()->footerText(), QStringLiteral("上拉显示更多"));
    // The page index stays at 1, so the retry asks for page 2 again rather than skipping it.
    EXPECT_EQ(list()->pageIndex(), 1);
    EXPECT_EQ(cellCount(), 20);

    // A click on the footer retries the page, just as a pull does.
    click(list()->grid()->footerView());
    ASSERT_TRUE(waitFor([&] { return listLoaded() && cellCount() == 24; }));
    EXPECT_EQ(received("/zt_list", {"page=2"}).size(), 2u);

    // Page 3 is empty: the list ends.
    pullAtBottom();
    ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("没有更多视频!")) != nullptr; }));
    EXPECT_FALSE(list()->grid()->isFooterVisible());
    EXPECT_FALSE(list()->isWaiting());
    EXPECT_EQ(cellCount(), 24);
}

TEST_F(ChannelLists, AnOverflowingFilterRowEndsUnderAnArrowAndAnEmptyListHasNoScrollBar) {
    openList(kFilms);
    ASSERT_TRUE(waitFor([&] { return listLoaded() && cellCount() > 0; }));
    CatalogView* catalog = list()->catalogView();
    auto* genres = catalog->findChild<QScrollArea*>("catalogRow0");
    auto* areas = catalog->findChild<QScrollArea*>("catalogRow1");
    ASSERT_NE(genres, nullptr);
    ASSERT_NE(areas, nullptr);
    // The genre row reaches the full width of the catalog bar, and its arrows sit over the row's
    // end.
    EXPECT_EQ(genres->width(), catalog->width()) << "the row ends with the bar";
    auto arrow = [](QScrollArea* row, const char* name) { return row->findChild<QWidget*>(name); };
    ASSERT_NE(arrow(genres, "catalogForward"), nullptr);
    EXPECT_FALSE(arrow(genres, "catalogForward")->isHidden()) << "more genres lie to the right";
    EXPECT_TRUE(arrow(genres, "catalogBack")->isHidden());
    EXPECT_TRUE(arrow(areas, "catalogForward")->isHidden()) << "the areas fit";
    click(arrow(genres, "catalogForward"));
    // After the forward arrow scrolls the row, the back arrow is shown.
    EXPECT_GT(genres->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(arrow(genres, "catalogBack")->isHidden());

    // A page 1 that comes back empty leaves nothing to scroll.
    control("/control/fault?match=/interface/movie/category.php&demo_fail=500&times=1");
    click(catalog->buttons(1).at(2));
    ASSERT_TRUE(waitFor([&] { return listLoaded() && !list()->emptyStateView()->isHidden(); }));
    settle();
    EXPECT_EQ(cellCount(), 0);
    // A maximum of 0 shows that no scroll range is left over from the previous page.
    EXPECT_EQ(list()->grid()->verticalScrollBar()->maximum(), 0);
}

TEST_F(ChannelLists, ThePanelsHistoryButtonOpensThePlayHistoryAndClearsItWithOneClick) {
    for (const char* title : {"长河落日", "北方的海"}) {
        Video played;
        played.title = std::string(title);
        played.videoId = 1;
        played.playPosition = 1000;
        played.duration = std::string("600000");
        // List 2 holds the play history. Both rows exist before the panel opens, so the history
        // shows two entries.
        DatabaseHelper().insertVideo(played, 2);
    }
    openList(kFilms);
    click(list()->playHistoryButton());
    QPointer<Popover> popover = list()->historyPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.data()));
    auto* history = popover->findChild<SearchHistoryViewController*>();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->popType(), SearchHistoryViewController::kPlayHistory);
    EXPECT_EQ(history->parentSearchViewController(), list());
    EXPECT_EQ(history->rowCount(), 2);

    // Clicks through the window system, as a user's arrive: the question
    // takes its first click while the popover is open.
    auto clickOnScreen = [](QWidget* widget) {
        QWidget* top = widget->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(top, widget->rect().center()));
    };
    clickOnScreen(history->delAllButton());
    AlertView* ask = visibleAlert(QStringLiteral("是否清空播放历史？"));
    ASSERT_NE(ask, nullptr);
    clickOnScreen(ask->findChild<QWidget*>("alertButton1"));
    settle();
    // Confirming empties the play history in the database. The popover stays open and its count
    // and buttons update in place.
    EXPECT_TRUE(DatabaseHelper().getVideos(2).value_or(VideoList{}).empty());
    ASSERT_FALSE(popover.isNull());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(history->numLabel()->text(), QStringLiteral("共0条"));
    EXPECT_FALSE(history->delButton()->isEnabled());
    EXPECT_FALSE(history->delAllButton()->isEnabled());
}

TEST_F(ChannelLists, SavingMarksOfBothGridsRebuildsTheNavigationColumn) {
    auto* first = find<FirstPageViewController>();
    ASSERT_NE(first, nullptr);
    // Opened from the first page, the chooser starts editable, with the finish button shown and
    // the edit button hidden.
    click(first->addButton());
    ASSERT_TRUE(waitFor([&] { return panelChooser() != nullptr; }, 10));
    ChannelViewController* editing = panelChooser();
    EXPECT_TRUE(editing->isEditable());
    EXPECT_TRUE(editing->finishButton()->isVisibleTo(editing));
    EXPECT_FALSE(editing->editButton()->isVisibleTo(editing));

    // 电影, then 新闻 within the same second, then a topic on the other grid.
    click(button(editing, kFilms));
    click(button(editing, kNews));
    // Switches the chooser to its second grid, where topic 33 is marked before switching back.
    click(editing->selectButton(1));
    ASSERT_EQ(editing->selectType(), 1);
    click(button(editing, 33));
    click(editing->selectButton(0));
    // Marks made on the first grid survive the switch to the other grid and back.
    EXPECT_TRUE(button(editing, kFilms)->isMarked());
    EXPECT_TRUE(button(editing, kNews)->isMarked());
    click(editing->finishButton());
    ASSERT_TRUE(waitFor([&] { return _delegate->channelPopover() == nullptr; }, 10));

    // Most recent mark first, and the topic kept although its grid was left.
    const std::vector<std::pair<int, std::string>> expected = {{33, "德云社"}, {kNews, "新闻"}, {kFilms, "电影"}};
    // Saved newest mark first: 33, then news, then films, even though films and news were marked
    // within the same second.
    EXPECT_EQ(storedChannels(), expected);
    QList<NaviCellView*> cells = first->naviCells();
    // Two cells come before the saved channels, so the three saved ones fill indices 2 to 4 in
    // saved order.
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cells[2]->channelType(), 33);
    EXPECT_EQ(cells[3]->channelType(), kNews);
    EXPECT_EQ(cells[4]->channelType(), kFilms);
    EXPECT_EQ(cells[3]->nameText(), QStringLiteral("新闻"));

    // A user channel pages on the first page; a topic has a header and no footer.
    click(cells[2]);
    ASSERT_TRUE(waitFor([&] { return !first->isWaiting() && !first->isLoadingPage(); }));
    EXPECT_TRUE(first->topicNameLabel()->isVisible());
    EXPECT_EQ(first->topicNameLabel()->text(), QStringLiteral("德云社"));
    // For topic 33 the first page shows the topic's name, hides the filter bar and has no footer.
    EXPECT_FALSE(first->grid()->isFooterVisible());
    EXPECT_TRUE(first->catalogView()->isHidden());
}

TEST_F(ChannelLists, CloseDiscardsUnsavedMarks) {
    {
        ChannelAdd row;
        row.channelAddId = 1;
        row.channelName = std::string("电视剧");
        row.channelTopicType = 4;
        // One saved row for code 4, so that button starts marked when editing begins.
        ASSERT_TRUE(DatabaseHelper().insertChannelAdd(row, 0));
    }
    _delegate->tabBarController()->setSelectedIndex(1);
    ChannelViewController* tab = chooser();
    click(tab->editButton());
    ASSERT_TRUE(tab->isEditable());
    EXPECT_TRUE(button(tab, 4)->isMarked());
    // Unmarks 4 and marks news. Close must throw both changes away, leaving the table as it was.
    click(button(tab, 4));
    click(button(tab, kNews));
    click(tab->closeButton());
    EXPECT_FALSE(tab->isEditable());
    EXPECT_EQ(storedChannels(), (std::vector<std::pair<int, std::string>>{{4, "电视剧"}}));
}

TEST_F(ChannelLists, SavingTopicsLeavesTheChannelRowsAsTheyWere) {
    // Existing rows with keys 1000 and 2000, so the test can see whether saving rewrites them.
    for (const auto& [key, code, name] : {std::tuple{1000, kFilms, "电影"}, std::tuple{2000, kNews, "新闻"}}) {
        ChannelAdd row;
        row.channelAddId = key;
        row.channelName = std::string(name);
        row.channelTopicType = code;
        ASSERT_TRUE(DatabaseHelper().insertChannelAdd(row, 0));
    }
    _delegate->tabBarController()->setSelectedIndex(1);
    ChannelViewController* tab = chooser();
    click(tab->editButton());
    click(tab->selectButton(1));
    click(button(tab, 33));
    click(tab->finishButton());

    std::map<int, int> keys;
    for (const auto& row : DatabaseHelper().getChannelAdds().value_or(ChannelAddList{}))
        keys[row->channelTopicType] = row->channelAddId;
    EXPECT_EQ(keys[kFilms], 1000);
    EXPECT_EQ(keys[kNews], 2000);
    // The new topic gets a key above every existing one, which also puts it first in the stored
    // order.
    EXPECT_GT(keys[33], 2000);
    const std::vector<std::pair<int, std::string>> expected = {{33, "德云社"}, {kNews, "新闻"}, {kFilms, "电影"}};
    EXPECT_EQ(storedChannels(), expected);
}

}  // namespace

// In the list panel the bar names a topic; the list under it does not
// repeat the name (the first page, without a bar, keeps its header).
TEST_F(ChannelLists, ATopicsPanelNamesItOnce) {
    openList(kFilms);
    ASSERT_TRUE(waitFor([&] { return listLoaded(); }));
    // Changing the code on an open list reloads it as topic 33. The panel bar then carries the
    // topic's name, and the list's own header stays hidden.
    list()->setChannelType(33);
    ASSERT_TRUE(waitFor([&] { return listLoaded(); }));
    EXPECT_EQ(list()->findChild<QLabel*>(QStringLiteral("listTitleLabel"))->text(), QStringLiteral("德云社"));
    EXPECT_FALSE(list()->topicNameLabel()->isVisible()) << "the topic's name shows twice";
}
