/*
 * Builds the list panel: a bar with the title, a play-history button and a close button, above the
 * shared video list, which fills the rest of the panel. The constructor sets the panel's size
 * before anything that reads `listArea()`. `setChannelType` works out the bar's name from the HD
 * tab settings, hands over to `VideoListScreen`, and then fits the grid's minimum height to
 * whether the catalog view is shown. `resizeEvent` places the bar widgets and then calls
 * `placeViews`, so the list follows the new area. Closing cancels every request through
 * `BrowseHost` before the panel is dismissed.
 */
#include "ui/browse/lists/VideoListViewController.h"

#include "app/content/Setting.h"
#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Popover.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Height of the top bar: `listArea()` starts under it and the bar widgets are placed inside it.
constexpr int kBarHeight = 50;
}

VideoListViewController::VideoListViewController(QWidget* parent) : VideoListScreen(parent) {
    kit::nameWidget(this, QStringLiteral("videoListViewController"), QStringLiteral("视频列表"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("VideoListViewController { background: #f7f3ec; border: 1px solid #c8b49a; }"));
    resize(kWidth, kHeight);
    grid()->setGridLayout(PagedGrid::Layout{5, 30, 182, 652, 654});

    _titleLabel = new QLabel(this);
    _titleLabel->setObjectName(QStringLiteral("listTitleLabel"));
    _titleLabel->setFont(kit::font(20, true));
    _titleLabel->setStyleSheet(QStringLiteral("color: #5a3a1e;"));
    auto barButton = [this](const QString& title, const QString& objectName) {
        auto* button = new QPushButton(title, this);
        kit::nameWidget(button, objectName, title);
        button->setFont(kit::font(16));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { color: #5a3a1e; background: #fbf7f0; border: 1px solid #d8ccbc; border-radius: 6px; }"
            "QPushButton:focus { border: 2px solid #e8740c; }"));
        return button;
    };
    _playHistoryButton = barButton(QStringLiteral("播放记录"), QStringLiteral("playHistoryButton"));
    connect(_playHistoryButton, &QPushButton::clicked, this, &VideoListViewController::showPlayHistory);
    _closeButton = barButton(QStringLiteral("关闭"), QStringLiteral("closeButton"));
    connect(_closeButton, &QPushButton::clicked, this, &VideoListViewController::popCloseViewController);
    // Must follow `resize()`: the waiting view is centred on `listArea()`, which is computed from
    // the current width and height.
    createWaitingView(listArea().center(), WaitingView::White);
}

// Everything under the bar; at the default 948×724 this is `QRect(0, 50, 948, 674)`.
QRect VideoListViewController::listArea() const { return QRect(0, kBarHeight, width(), height() - kBarHeight); }

void VideoListViewController::resizeEvent(QResizeEvent* event) {
    VideoListScreen::resizeEvent(event);
    // The title leaves 260 points at the right for the two buttons; at width 948 the history
    // button spans 738–838 and the close button 848–928.
    _titleLabel->setGeometry(30, 0, width() - 260, kBarHeight);
    _playHistoryButton->setGeometry(width() - 210, 8, 100, 34);
    _closeButton->setGeometry(width() - 100, 8, 80, 34);
    // Runs after the bar is placed and the base has resized, so the list views take the area below
    // the bar at the new size.
    placeViews();
}

void VideoListViewController::setChannelType(int channelType) {
    // The name the chooser shows for the code.
    QString name = getChannelTitle(channelType);
    // The two setting lists are read as pairs and only up to the shorter one. If a code appears
    // more than once, the last matching name wins; with no match, the name from `getChannelTitle`
    // stays.
    const auto codes = Setting::getTabSequenceHDValues();
    const auto names = Setting::getTabSequenceHD();
    for (size_t i = 0; i < codes.size() && i < names.size(); ++i)
        if (codes[i] == channelType)
            name = QString::fromStdString(names[i]);
    _titleLabel->setText(name);
    setTitle(name);
    // Called after the title is set. The height below is chosen afterwards, so it reads the
    // catalog view's visibility as this call left it.
    VideoListScreen::setChannelType(channelType);
    // A short list is still tall enough to pull from under the filter bar.
    grid()->setMinimumContentHeight(catalogView()->isHidden() ? 700 : 652);
    // Lays the grid out again so the new minimum height takes effect at once.
    grid()->relayout();
}

void VideoListViewController::popCloseViewController() {
    // A global cancel can also withdraw pages other lists still await;
    // `VideoListScreen::askAgainForPendingPages` exists to ask for those again.
    BrowseHost::cancelAllRequests();
    BrowseHost::dismissVideoListView(true);
}

void VideoListViewController::showPlayHistory() {
    // `QPointer` is null once the earlier popover is gone. Closing an open one first keeps at most
    // one history popover open from this panel.
    if (_popoverCon)
        _popoverCon->close();
    _popoverCon = SearchHistoryViewController::present(SearchHistoryViewController::kPlayHistory, this,
                                                       _playHistoryButton);
}
