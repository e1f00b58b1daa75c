// The search tab against the demo service: the hot list, queries with
// filter, sort and paging, the search history and the history rows.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/Utility.h"
#include "app/store/DatabaseHelper.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/detail/RelativeVideoView.h"
#include "ui/browse/detail/VideoInfoViewController.h"
#include "ui/browse/history/HistoryCellView.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/browse/search/SerachViewController.h"
#include "ui/browse/settings/SettingController.h"
#include "ui/kit/Popover.h"
#include "ui/shell/MPTabBarController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Drives the search tab of the running app through the fixture's delegate, and checks both its
// widgets and what the demo service received. Most tests begin with open(), which selects tab 2
// and waits for the 50-cell hot list; query() then types text and presses Return. Play-history
// tests instead seed the store with type-2 videos and reach the list through the settings tab at
// index 5, or by presenting the popover directly. control("/control/reset") clears the service's
// record, so later received() counts start from zero, and stored(3) counts the search-history
// entries.
class Search : public BrowseFixture {
protected:
    SerachViewController* screen() const { return tab<SerachViewController>(); }
    // Videos in the grid, their cells made or not.
    int cells() const { return screen()->grid()->itemCount(); }
    // The screen's waiting state covers a request round, so loaded() turning true marks its end.
    bool loaded() const { return !screen()->isWaiting(); }

    void open() {
        // Index 2 is the search tab; every test using open() starts from the fully loaded hot
        // list, marked by 50 cells.
        _delegate->tabBarController()->setSelectedIndex(2);
        ASSERT_NE(screen(), nullptr);
        ASSERT_TRUE(waitFor([&] { return loaded() && cells() == 50; })) << cells();
    }
    // The settings tab's play-history popover, opened; null when it is not.
    SearchHistoryViewController* openPlayHistoryFromSettings() {
        SettingController* settings = tab<SettingController>();
        if (!settings)
            return nullptr;
        // The settings tab at index 5 is shown before its play-history button is clicked.
        _delegate->tabBarController()->setSelectedIndex(5);
        click(settings->playHistoryButton());
        // The list controller sits inside the popover and is found as a child; a missing popover
        // gives null, which callers assert against.
        return settings->historyPopover() ? settings->historyPopover()->findChild<SearchHistoryViewController*>()
                                          : nullptr;
    }
    void query(const QString& text) {
        screen()->searchText()->setText(text);
        // Return submits the query as a user would, and the wait covers the request and the grid
        // refresh.
        QTest::keyClick(screen()->searchText(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return loaded(); }));
    }
    // An absent result counts as zero stored videos of that type.
    static size_t stored(int type) { return DatabaseHelper().getVideos(type).value_or(VideoList{}).size(); }
};

TEST_F(Search, TheHotListShowsItsFiftyCellsUnderItsHeaderWithoutBarOrPaging) {
    open();
    EXPECT_TRUE(screen()->isHotList());
    EXPECT_FALSE(screen()->searchResultLabel()->isHidden());
    EXPECT_EQ(screen()->searchResultLabel()->text(), QStringLiteral("微语热门"));
    EXPECT_TRUE(screen()->catalogView()->isHidden());
    EXPECT_FALSE(screen()->grid()->isFooterVisible());
    // The pull is emitted by hand because the hot list shows no footer; the search endpoint must
    // still record no request.
    Q_EMIT screen()->grid()->reachedBottom();
    settle();
    EXPECT_EQ(received("/intravideo/srm.php").size(), 0u) << "the hot list never pages";
}

TEST_F(Search, AQueryShowsItsFirstHitFirstAndLoadsTheNextPageAtTheBottom) {
    open();
    query(QStringLiteral("新闻"));  // 24 hits in the demo
    // 20 cells from 24 hits, requested with start=0, mark a first page of 20.
    ASSERT_EQ(cells(), 20);
    EXPECT_EQ(received("/intravideo/srm.php", {"start=0"}).size(), 1u);
    EXPECT_EQ(screen()->grid()->cells().first()->nameText(), QStringLiteral("北京市召开专题发布会"));
    EXPECT_FALSE(screen()->catalogView()->isHidden());
    EXPECT_TRUE(screen()->searchResultLabel()->isHidden());

    // The next page is asked from start=20, the count already shown, and the duplicated pull must
    // not send a second request while this one is in flight.
    Q_EMIT screen()->grid()->reachedBottom();
    Q_EMIT screen()->grid()->reachedBottom();  // a second pull while the page loads asks nothing more
    ASSERT_TRUE(waitFor([&] { return loaded() && cells() == 24; })) << cells();
    EXPECT_EQ(received("/intravideo/srm.php", {"start=20"}).size(), 1u);

    // With all 24 hits shown, one more pull only raises the no-more-videos alert and hides the
    // footer.
    Q_EMIT screen()->grid()->reachedBottom();
    ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("没有更多视频!")) != nullptr; }));
    EXPECT_FALSE(screen()->grid()->isFooterVisible());
    EXPECT_EQ(cells(), 24);
}

TEST_F(Search, FewHitsAreShownAndNoHitsSayZero) {
    open();
    query(QStringLiteral("北京"));  // 4 hits: all on the first page
    EXPECT_EQ(cells(), 4);
    EXPECT_TRUE(screen()->emptyStateView()->isHidden());
    // A query with no hits checks the zero-count label and the empty-state view together.
    query(QStringLiteral("没有这样的视频zz"));
    EXPECT_EQ(cells(), 0);
    EXPECT_EQ(screen()->searchResult2Label()->text(), QStringLiteral("共找到0个结果"));
    EXPECT_FALSE(screen()->emptyStateView()->isHidden());
}

TEST_F(Search, SortAndFilterAddTheirParametersAndStayForTheNextQuery) {
    open();
    query(QStringLiteral("新闻"));
    // The reset makes each expectation below count only the requests made after it.
    control("/control/reset");
    screen()->sortButtons()[1]->click();  // by play count
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    EXPECT_EQ(received("/intravideo/srm.php", {"x_sort:playtimes", "start=0"}).size(), 1u);
    screen()->filterButtons()[2]->click();  // films, type 2
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    // The filter's request still carries the sort chosen before it, so both parameters combine.
    EXPECT_EQ(received("/intravideo/srm.php", {"x_where:type==2", "x_sort:playtimes"}).size(), 1u);
    // A new query keeps the earlier filter and sort, and the sort button stays marked as chosen.
    query(QStringLiteral("电影"));
    EXPECT_EQ(received("/intravideo/srm.php", {"qjson=%E7%94%B5%E5%BD%B1", "x_where:type==2", "x_sort:playtimes"}).size(),
              1u);
    EXPECT_TRUE(screen()->sortButtons()[1]->property("chosen").toBool());
}

TEST_F(Search, TheHistoryKeepsEachQueryOnceAndABlankQueryIsNoQuery) {
    open();
    query(QStringLiteral("新闻"));
    query(QStringLiteral("北京"));
    // Three queries over two distinct texts leave two history entries: a repeat is stored once.
    query(QStringLiteral("新闻"));
    EXPECT_EQ(stored(3), 2u);
    // A query of only spaces falls back to the hot list instead of searching, and it is not
    // stored.
    query(QStringLiteral("   "));
    EXPECT_TRUE(screen()->isHotList());
    EXPECT_TRUE(waitFor([&] { return loaded() && cells() == 50; }));
    EXPECT_EQ(stored(3), 2u) << "blanks are not stored";

    // The popover's count label and row order must match the two stored queries, the later one
    // first.
    click(screen()->searchHistoryButton());
    auto* list = screen()->historyPopover()->findChild<SearchHistoryViewController*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->numLabel()->text(), QStringLiteral("共2条"));
    ASSERT_EQ(list->rows().size(), 2);
    EXPECT_EQ(list->rows()[0]->titleText(), QStringLiteral("北京")) << "newest first";

    // A click on a row searches it again, without storing it twice.
    control("/control/reset");
    click(list->rows()[0]);
    // This query's known 4 hits confirm that the row's text was searched.
    ASSERT_TRUE(waitFor([&] { return loaded() && cells() == 4; }));
    EXPECT_EQ(screen()->searchText()->text(), QStringLiteral("北京"));
    EXPECT_EQ(stored(3), 2u);

    // Edit mode deletes one row, clear all the rest after asking.
    click(list->delButton());
    // In edit mode the row button deletes instead of searching, so one click removes one entry and
    // its row.
    ASSERT_TRUE(list->isEditing());
    click(list->rows()[0]->rowButton());
    settle();
    EXPECT_EQ(stored(3), 1u);
    EXPECT_EQ(list->rows().size(), 1);
    // Clearing all asks first; the confirm button is picked among the alert's buttons by its title
    // and then clicked.
    list->cleanAllButtonClicked();
    AlertView* ask = visibleAlert(QStringLiteral("是否清空搜索历史？"));
    ASSERT_NE(ask, nullptr);
    ASSERT_EQ(ask->buttonTitles().value(1), QStringLiteral("清空"));
    QPushButton* clear = nullptr;
    for (QPushButton* b : ask->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("清空"))
            clear = b;
    click(clear);
    settle();
    // After clearing, the store is empty, the count reads zero, the no-data label shows and
    // delete-all is disabled.
    EXPECT_EQ(stored(3), 0u);
    EXPECT_EQ(list->numLabel()->text(), QStringLiteral("共0条"));
    EXPECT_FALSE(list->nodataLabel()->isHidden());
    EXPECT_FALSE(list->delAllButton()->isEnabled());
}

// The history keeps what was searched, also past a NUL in the query.
TEST_F(Search, AQueryWithANulIsStoredWhole) {
    open();
    // The query embeds a NUL between two texts, so any handling that stops at the first NUL would
    // keep only the first.
    const QString text = QStringLiteral("新闻") + QChar(0) + QStringLiteral("北京");
    query(text);
    auto history = DatabaseHelper().getVideos(3).value_or(VideoList{});
    ASSERT_EQ(history.size(), 1u);
    // The stored title must equal the whole std::string, NUL included.
    EXPECT_EQ(history[0]->title, Text(text.toStdString()));
    // The byte length, the two texts' UTF-8 sizes plus one, proves that toStdString kept the NUL.
    EXPECT_EQ(text.toStdString().size(), std::string("新闻").size() + 1 + std::string("北京").size());

    // The history shows it whole and searches it whole again.
    click(screen()->searchHistoryButton());
    auto* list = screen()->historyPopover()->findChild<SearchHistoryViewController*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 1);
    EXPECT_EQ(list->rows()[0]->titleText(), text);
    // The field is cleared first, so the row click itself must put the full text back.
    screen()->searchText()->clear();
    click(list->rows()[0]);
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    EXPECT_EQ(screen()->searchText()->text(), text);
    // Searching a history row again adds no second entry.
    EXPECT_EQ(DatabaseHelper().getVideos(3).value_or(VideoList{}).size(), 1u);
}

TEST_F(Search, TheEmptyStateOfTheHotListReloadsTheHotListEvenAfterAQuery) {
    open();
    query(QStringLiteral("北京"));
    // The fault rule makes the next hot-list request fail once, so the empty query below ends in
    // the hot list's empty state.
    control("/control/fault?match=/top_news/top&demo_drop=0&times=1");
    query(QString());
    ASSERT_TRUE(waitFor([&] { return loaded() && !screen()->emptyStateView()->isHidden(); }));
    EXPECT_TRUE(screen()->isHotList());
    control("/control/reset");
    // After the reset, a tap on the empty state must reload the hot list rather than rerun the
    // earlier query.
    click(screen()->emptyStateView());
    ASSERT_TRUE(waitFor([&] { return loaded() && cells() == 50; })) << cells();
    EXPECT_EQ(received("/intravideo/srm.php").size(), 0u) << "the old query is not run again";
    EXPECT_TRUE(screen()->catalogView()->isHidden());
}

TEST_F(Search, PlayedPercentages) {
    struct Case {
        int position;
        Text duration;
        const char* shown;
    };
    // Traced cases: 30000 of 600000 is 5%, a nonzero share below one percent still shows 1%,
    // position -1 shows 100% even with duration 0, a position past the duration stops at 100%, and
    // a zero, negative, non-numeric or missing duration shows nothing.
    const Case cases[] = {
        {30000, "600000", "5%"},  {1000, "600000", "1%"}, {-1, "600000", "100%"}, {0, "600000", "0%"},
        {900000, "600000", "100%"}, {5000, "0", ""},      {5000, "-20", ""},      {5000, "abc", ""},
        {5000, std::nullopt, ""}, {-1, "0", "100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryCellView::playedPercentText(c.position, c.duration), QString::fromUtf8(c.shown))
            << c.position << " of " << c.duration.value_or("(null)");
}

TEST_F(Search, ThePlayHistoryPopoverShowsTimesAndPercentages) {
    DatabaseHelper db;
    // Both entries share videoId 1 and go in as type 2, the play history, yet each gets its own
    // row.
    auto played = [&](const char* title, int position, const char* duration) {
        Video v;
        v.title = title;
        v.videoId = 1;
        v.playPosition = position;
        v.duration = duration;
        db.insertVideo(v, 2);
    };
    played("半集", 30000, "600000");
    played("零长度", 5000, "0");
    SearchHistoryViewController* list = openPlayHistoryFromSettings();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 2);
    // Rows come newest first, so the zero-length entry inserted last is row 0.
    HistoryCellView* zero = list->rows()[0];
    HistoryCellView* half = list->rows()[1];
    // A zero duration hides the percentage, while 30000 of 600000 milliseconds shows 5% and a time
    // made from 600 seconds.
    EXPECT_FALSE(zero->isPercentShown());
    EXPECT_EQ(half->percentText(), QStringLiteral("5%"));
    EXPECT_EQ(half->timeText(), QString::fromStdString(Utility::getTimeDurationString(600)));
    EXPECT_FALSE(half->rowButton()->isHidden()) << "the play button";
}

// A play-history row's play button opens the detail screen (never the
// player, whatever "autoFullScreen" says), the detail lists the play history
// beside the video, and the popover opened from the settings stays open.
TEST_F(Search, APlayHistoryRowOpensItsDetailBesideThePlayHistory) {
    DatabaseHelper db;
    // Three entries with the same videoId give the detail screen three play-history rows to list.
    for (const char* title : {"第一个", "第二个", "第三个"}) {
        Video v;
        v.title = title;
        v.videoId = 50001;
        v.duration = "600000";
        db.insertVideo(v, 2);
    }
    // The setting is updated when its row exists and created otherwise, so autoFullScreen is on
    // before the click either way.
    if (!db.updataSetting("autoFullScreen", 1))
        db.setSetting("autoFullScreen", 1);
    SearchHistoryViewController* list = openPlayHistoryFromSettings();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 3);
    click(list->rows()[1]->rowButton());
    VideoInfoViewController* detail = nullptr;
    ASSERT_TRUE(waitFor([&] { return (detail = find<VideoInfoViewController>()) != nullptr; }, 20))
        << "the row did not open the detail screen";
    QList<RelativeVideoView*> rows;
    // The lambda refreshes the list on each poll, so a failure message reports the last count
    // seen.
    EXPECT_TRUE(waitFor([&] {
        rows = detail->findChildren<RelativeVideoView*>();
        return rows.size() == 3;
    }, 20)) << rows.size() << " related rows";
    settle();
    // The popover is checked after settle(), so a close queued while the detail opened would
    // already have run.
    SettingController* settings = tab<SettingController>();
    EXPECT_TRUE(settings->historyPopover() && settings->historyPopover()->isVisible()) << "the popover closed";
}

TEST_F(Search, ALongPlayHistoryBuildsItsRowsAsTheyComeIntoView) {
    {
        DatabaseHelper db;
        // Entries 1 (oldest) to 60 (newest) span far more rows of kHeight than fit in view.
        for (int i = 1; i <= 60; ++i) {
            Video v;
            v.title = "播放记录" + std::to_string(i);
            v.videoId = i;
            v.playPosition = 1000;
            v.duration = std::string("600000");
            db.insertVideo(v, 2);
        }
    }
    open();
    // The play-history list is presented straight from the search screen, anchored at its history
    // button, instead of through the settings tab.
    Popover* popover = SearchHistoryViewController::present(SearchHistoryViewController::kPlayHistory, screen(),
                                                            screen()->searchHistoryButton());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    auto* list = popover->findChild<SearchHistoryViewController*>();
    ASSERT_NE(list, nullptr);
    // rowCount counts entries while rows() holds only built widgets, so 60 entries with fewer than
    // 20 built shows lazy building, while the content height still reserves all 60 rows.
    EXPECT_EQ(list->rowCount(), 60);
    EXPECT_EQ(list->numLabel()->text(), QStringLiteral("共60条"));
    EXPECT_LT(list->rows().size(), 20) << "only the rows in view are built";
    ASSERT_FALSE(list->rows().isEmpty());
    EXPECT_EQ(list->rows()[0]->titleText(), QStringLiteral("播放记录60")) << "newest first";
    EXPECT_EQ(list->videoHistoryScrollView()->widget()->height(), 60 * HistoryCellView::kHeight);

    // The bottom of the list builds the rows there and no others.
    QScrollBar* bar = list->videoHistoryScrollView()->verticalScrollBar();
    // Scrolling to the bottom builds the last rows: the oldest entry sits at 59 * kHeight, and
    // fewer than 40 built rows show that the middle was skipped.
    bar->setValue(bar->maximum());
    ASSERT_FALSE(list->rows().isEmpty());
    EXPECT_EQ(list->rows().last()->titleText(), QStringLiteral("播放记录1")) << "oldest last";
    EXPECT_EQ(list->rows().last()->y(), 59 * HistoryCellView::kHeight);
    EXPECT_LT(list->rows().size(), 40);

    // Down walks from row to row, building the next one when it is missing.
    bar->setValue(0);
    list->rows()[0]->setFocus();
    // Twelve Down presses from row 0 end on index 12, which holds entry 48, since index i holds
    // entry 60 - i.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    auto* focused = qobject_cast<HistoryCellView*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->titleText(), QStringLiteral("播放记录48"));

    // Shift+Tab from the first row in view at the bottom reaches the entry
    // just above it, not the last one built higher up: a row the keyboard
    // reaches has its neighbours built.
    bar->setValue(bar->maximum());
    // The first index in view is the scroll offset divided by the row height, and Shift+Tab must
    // reach index firstInView - 1, which holds entry 60 - (firstInView - 1).
    const int firstInView = bar->value() / HistoryCellView::kHeight;
    list->rowAt(firstInView)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* reached = QApplication::focusWidget();
    // Focus may land on a child of the row, so the parent is tried when the focused widget is not
    // itself a row.
    auto* above = qobject_cast<HistoryCellView*>(reached ? (qobject_cast<HistoryCellView*>(reached) ? reached
                                                                                                    : reached->parentWidget())
                                                         : nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(above->titleText(), QStringLiteral("播放记录%1").arg(60 - (firstInView - 1)));

    // A row built late deletes like any other in edit mode.
    click(list->delButton());
    bar->setValue(bar->maximum());
    // Index 59, the oldest entry, is built by scrolling to the bottom in edit mode, and deleting
    // it brings both the list and the type-2 store to 59.
    HistoryCellView* oldest = list->rowAt(59);
    ASSERT_NE(oldest, nullptr);
    click(oldest->rowButton());
    settle();
    EXPECT_EQ(list->rowCount(), 59);
    EXPECT_EQ(stored(2), 59u);
    popover->close();
}

}  // namespace
