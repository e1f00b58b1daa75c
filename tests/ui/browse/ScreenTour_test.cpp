// Not a check: walks the browse screens and saves a picture of the window
// at each stop, for looking at them as a user would. Run with
//   VEXA_SCREENSHOT_DIR=/tmp/shots ui_tests --gtest_also_run_disabled_tests --gtest_filter='*Tour*'
#include "tests/ui/browse/browse_fixture.h"

#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/channels/ChannelButtonView.h"
#include "ui/browse/channels/ChannelViewController.h"
#include "ui/browse/firstpage/FirstPageViewController.h"
#include "ui/browse/firstpage/NaviCellView.h"
#include "ui/browse/lists/VideoListViewController.h"
#include "ui/shell/MPTabBarController.h"

#include <QDir>
#include <QPushButton>
#include <QScrollBar>

namespace {

class ScreenTour : public BrowseFixture {
protected:
    // Unlike the fixture's lookAt, this always saves a picture, falling back to /tmp when the
    // variable is unset. It waits 1.2 seconds first so that animations can finish.
    void shot(const QString& name) {
        settle(1.2);
        QString dir = QString::fromLocal8Bit(qgetenv("VEXA_SCREENSHOT_DIR"));
        if (dir.isEmpty())
            dir = QStringLiteral("/tmp");
        QDir().mkpath(dir);
        _delegate->window()->grab().save(dir + "/" + name + ".png");
    }
};

TEST_F(ScreenTour, DISABLED_Tour) {
    auto* page = find<FirstPageViewController>();
    // The first page loads asynchronously, so the picture waits until loading has ended and the
    // grid holds at least one cell.
    waitFor([&] { return !page->isWaiting() && !page->grid()->cells().isEmpty(); });
    shot("01_first_page");
    // Scrolling to the scroll bar's maximum shows the end of the first page. No wait follows; only
    // the settle inside shot.
    page->grid()->verticalScrollBar()->setValue(page->grid()->verticalScrollBar()->maximum());
    shot("02_first_page_bottom");
    // Clicks each navigation cell whose channel type is 10. The following waitFor lets the load
    // started by that click finish.
    for (NaviCellView* cell : page->naviCells())
        if (cell->channelType() == 10)
            click(cell);
    waitFor([&] { return !page->isWaiting(); });
    shot("03_ranking");
    // Picks the eighth entry of buttons(0). The next wait passes only once the empty-state view is
    // visible.
    click(page->catalogView()->buttons(0).at(7));
    waitFor([&] { return page->emptyStateView()->isVisible(); });
    shot("04_ranking_education_empty");

    click(page->addButton());
    shot("05_chooser_from_plus");
    // The chooser opened by the plus button is the view controller of the delegate's channel
    // popover.
    auto* chooser = qobject_cast<ChannelViewController*>(_delegate->channelPopover()->viewController());
    // Marks the buttons tagged 0 and 3 before finishing. The chooser is known to be closed when
    // the channel popover becomes null.
    for (ChannelButtonView* b : chooser->channelButtons())
        if (b->channelTag() == 0 || b->channelTag() == 3)
            click(b);
    shot("06_chooser_marked");
    click(chooser->finishButton());
    waitFor([&] { return _delegate->channelPopover() == nullptr; });
    shot("07_first_page_with_channels");
    for (NaviCellView* cell : page->naviCells())
        if (cell->channelType() == 3)
            click(cell);
    waitFor([&] { return !page->isWaiting(); });
    shot("08_first_page_films");

    // Selects tab index 1. The channel screen is then read back as the selected view controller.
    _delegate->tabBarController()->setSelectedIndex(1);
    shot("09_channels_tab");
    auto* tab = qobject_cast<ChannelViewController*>(_delegate->tabBarController()->selectedViewController());
    for (ChannelButtonView* b : tab->channelButtons())
        if (b->channelTag() == 0)
            click(b);
    // The list opens in the channel popover only after the click is handled, so each round checks
    // the popover again and casts its controller.
    waitFor([&] {
        auto* l = _delegate->channelPopover() ? qobject_cast<VideoListViewController*>(_delegate->channelPopover()->viewController()) : nullptr;
        return l && !l->isWaiting() && !l->grid()->cells().isEmpty();
    });
    shot("10_news_panel");
    auto* list = qobject_cast<VideoListViewController*>(_delegate->channelPopover()->viewController());
    list->grid()->verticalScrollBar()->setValue(list->grid()->verticalScrollBar()->maximum());
    // Scrolling to the bottom asks the list for more. An item count above 20 is taken as the
    // second page having arrived.
    waitFor([&] { return list->grid()->itemCount() > 20 && !list->isWaiting(); });
    shot("11_news_page2");
    list->grid()->verticalScrollBar()->setValue(list->grid()->verticalScrollBar()->maximum());
    // A second scroll to the bottom is expected to reach the end of the data and show an alert
    // with this message. The alert is dismissed before the panel is closed.
    waitFor([&] { return visibleAlert(QStringLiteral("没有更多视频!")) != nullptr; });
    shot("12_news_end_alert");
    visibleAlert(QStringLiteral("没有更多视频!"))->dismissWithClickedButtonIndex(0, false);
    _delegate->dismissVideoListView(false);
    for (ChannelButtonView* b : tab->channelButtons())
        if (b->channelTag() == 3)
            click(b);
    waitFor([&] {
        auto* l = _delegate->channelPopover() ? qobject_cast<VideoListViewController*>(_delegate->channelPopover()->viewController()) : nullptr;
        return l && !l->isWaiting() && !l->grid()->cells().isEmpty();
    });
    shot("13_films_panel");
    // The list is looked up again because dismissVideoListView closed the earlier controller and
    // the popover now holds a new one.
    list = qobject_cast<VideoListViewController*>(_delegate->channelPopover()->viewController());
    // Clicking the first cell opens the delegate's popover. Both that popover and the list are
    // dismissed before returning to the tab.
    click(list->grid()->cells().first());
    waitFor([&] { return _delegate->popover() != nullptr; });
    shot("14_detail_standin");
    _delegate->dismissVideoInfoView(false);
    _delegate->dismissVideoListView(false);
    // selectButton(1) and editButton act on the channels tab itself, so no wait is needed beyond
    // the settle inside shot.
    click(tab->selectButton(1));
    shot("15_topics");
    click(tab->editButton());
    shot("16_topics_edit");
}

}  // namespace
