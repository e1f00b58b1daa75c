/*
 * Drives a paged grid of videos for one channel code. setChannelType resets the grid, the paging
 * state and the extras, then requests the list for that code. The answer goes through listAnswered
 * or listFailed into showListView, which appends the page or shows the empty state or a no-more
 * alert. Each request takes a new _generation, and answers carrying an older number are dropped,
 * so a channel switch or refresh discards anything still in flight. Paging follows the grid's
 * reachedBottom signal through pulledToBottom and setNextPage. askAgainForPendingPage resends a
 * request that a global cancel withdrew, found by comparing WebApi's cancel counter with the value
 * saved at request time.
 */
#include "ui/browse/lists/VideoListScreen.h"

#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "platform/Log.h"
#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/RequestReceiver.h"

#include <QLabel>
#include <QPalette>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kTopicHeaderHeight = 50;
constexpr int kToastMs = 1000;

// The empty-state view: a picture and a line; a click asks again.
class EmptyStateView : public QWidget {
public:
    // The handler may be empty; both event handlers check it before calling.
    std::function<void()> clicked;
    explicit EmptyStateView(QWidget* parent) : QWidget(parent) {
        kit::nameWidget(this, QStringLiteral("showStyleView"), QStringLiteral("暂无视频，点击刷新"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* picture = new QLabel(this);
        picture->setPixmap(kit::picture(QStringLiteral("no_video")));
        picture->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(QStringLiteral("暂无视频，点击刷新"), this);
        text->setFont(kit::font(16));
        text->setStyleSheet(QStringLiteral("color: #777777;"));
        text->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(picture);
        layout->addWidget(text);
        resize(260, 200);
    }

protected:
    // There is no press tracking, so any left-or-other release inside the view counts as a click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // F5 refreshes like Enter does.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space ||
             event->key() == Qt::Key_F5) &&
            clicked) {
            clicked();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

}  // namespace

VideoListScreen::VideoListScreen(QWidget* parent) : ViewController(parent) {
    // One warm ground under the list, the filter bar and the header.
    QPalette ground = palette();
    // Both Window and Base are set, so child widgets that paint either role share the ground.
    ground.setColor(QPalette::Window, QColor(0xf7, 0xf3, 0xec));
    ground.setColor(QPalette::Base, QColor(0xf7, 0xf3, 0xec));
    setPalette(ground);
    setAutoFillBackground(true);
    _catalogView = new CatalogView(this);
    // A filter choice reruns setChannelType with the same code, which keeps the new filter because
    // the filter is cleared only on a code change.
    _catalogView->setFilterHandler([this](const ChannelFilterPtr& filter) { setChannelFilter(filter); });
    _catalogView->hide();
    _catalogViewBottomLine = new QWidget(this);
    _catalogViewBottomLine->setAttribute(Qt::WA_StyledBackground);
    _catalogViewBottomLine->setStyleSheet(QStringLiteral("background: #d8d8d8;"));
    _catalogViewBottomLine->hide();

    _topicCatalogView = new QWidget(this);
    _topicNameLabel = new QLabel(_topicCatalogView);
    _topicNameLabel->setObjectName(QStringLiteral("topicNameLabel"));
    _topicNameLabel->setFont(kit::font(22, true));
    _topicNameLabel->setStyleSheet(QStringLiteral("color: #5a3a1e;"));
    _topicCatalogView->hide();

    _videoListScrollView = new PagedGrid(this);
    // The setup reads _channelType when each cell is made, so cells created after a switch get the
    // current code.
    _videoListScrollView->setCellSetup([this](VideoCellView* cell) {
        cell->setParentViewController(this);
        cell->setChannelType(_channelType);
    });
    connect(_videoListScrollView, &PagedGrid::reachedBottom, this, &VideoListScreen::pulledToBottom);
    connect(_videoListScrollView, &PagedGrid::footerRevealed, this, [this] {
        // The footer text is reset unless the code is recommendation or a next page is already
        // loading, which shows its own text.
        if (_channelType != kRecommendation && !_willShowNextPage)
            _videoListScrollView->setFooterText(QStringLiteral("上拉显示更多"));
    });

    auto* empty = new EmptyStateView(this);
    empty->clicked = [this] { handleRefreshCellTap(); };
    _showStyleView = empty;
    _showStyleView->hide();

    _noMoreVideoLabel = new QLabel(this);
    _noMoreVideoLabel->setObjectName(QStringLiteral("noMoreVideoLabel"));
    _noMoreVideoLabel->setFont(kit::font(16));
    _noMoreVideoLabel->setAlignment(Qt::AlignCenter);
    _noMoreVideoLabel->setStyleSheet(QStringLiteral("background: rgba(0,0,0,170); color: white; border-radius: 6px;"));
    _noMoreVideoLabel->hide();
}

bool VideoListScreen::entryPages(int code) const {
    // Only codes below 33 page, and not live, ranking or recommendation. Code 33 and above never
    // page.
    return code != kLive && code != kRanking && code != kRecommendation && code < 33;
}

QString VideoListScreen::getChannelTitle(int code) {
    if (code == 33)
        return QStringLiteral("德云社");
    if (code == 34)
        return QStringLiteral("明星Re do ruduz");
    return QString();
}

VideoList VideoListScreen::videoList() const { return _videoListScrollView->videos(); }

QWidget* VideoListScreen::getScrollFooterView() const { return _videoListScrollView->footerView(); }

void VideoListScreen::placeViews() {
    // The views are stacked top to bottom: catalog, a 1 px line, the topic header, then the grid
    // in whatever height remains.
    const QRect area = listArea();
    int top = area.top();
    const bool catalogShown = !_catalogView->isHidden();
    if (catalogShown) {
        // The catalog's height is kept in its tag. A tag of 80 puts the line at top + 80 and the
        // next view at top + 81.
        const int height = kit::tagOf(_catalogView);
        _catalogView->setGeometry(area.left(), top, area.width(), height);
        top += height;
        _catalogViewBottomLine->setGeometry(area.left() + 10, top, area.width() - 20, 1);
        _catalogViewBottomLine->show();
        top += 1;
    } else {
        _catalogViewBottomLine->hide();
    }
    if (!_topicCatalogView->isHidden()) {
        _topicCatalogView->setGeometry(area.left(), top, area.width(), kTopicHeaderHeight);
        _topicNameLabel->setGeometry(30, 0, area.width() - 60, kTopicHeaderHeight);
        top += kTopicHeaderHeight;
    }
    // QRect::bottom is inclusive, so bottom + 1 − top is the height left below the stacked views.
    _videoListScrollView->setGeometry(area.left(), top, area.width(), area.bottom() + 1 - top);
    _videoListScrollView->relayout();
    if (WaitingView* waiting = getWaitingView())
        waiting->move(area.center() - QPoint(WaitingView::kSize / 2, WaitingView::kSize / 2));
}

void VideoListScreen::setChannelType(int code) {
    // The spinner shows and outstanding requests are cancelled before any paging state is reset
    // below.
    showWaitingView(true);
    _showStyleView->hide();
    BrowseHost::cancelAllRequests();
    if (code != _channelType) {
        _channelType = code;
        // The filter is cleared only when the code changes; a refresh or a filter choice on the
        // same code keeps it.
        _channelFilter.reset();
        // Recommendation and codes from 33 up have no catalog. A catalog whose tag height is still
        // 0 after setChannelType stays hidden.
        if (code == kRecommendation || code >= 33) {
            _catalogView->hide();
        } else {
            _catalogView->resize(listArea().width(), _catalogView->height());
            _catalogView->setChannelType(code);
            if (kit::tagOf(_catalogView) == 0)
                _catalogView->hide();
        }
    }
    // The footer shows for paging codes and for live.
    _videoListScrollView->setFooterVisible(entryPages(code) || code == kLive);
    _videoListScrollView->setFooterText(QStringLiteral("上拉显示更多"));
    _videoListScrollView->setRowHeight(VideoCellView::rowHeightFor(code));
    _videoListScrollView->clear();
    _isListDataCompleted = false;
    _willShowNextPage = false;
    // Paging restarts at page 1 for every switch, refresh or filter change.
    _pageIndex = 1;
    resetExtras();
    _topicCatalogView->setVisible(code >= 33 && showsTopicHeader());
    _topicNameLabel->setText(getChannelTitle(code));
    // The extras and the list share the generation the list request takes.
    requestExtras(_generation + 1);
    requestList();
    placeViews();
}

void VideoListScreen::setChannelFilter(const ChannelFilterPtr& filter) {
    _channelFilter = filter;
    setChannelType(_channelType);
}

void VideoListScreen::setNextPage() {
    // Ranking and recommendation load a single page, and no page is asked for while one is already
    // loading.
    if (_channelType == kRanking || _channelType == kRecommendation || isWaiting())
        return;
    // The page number is raised before the request; listFailed lowers it again if that page fails.
    ++_pageIndex;
    showWaitingView(true);
    _isListDataCompleted = false;
    requestList();
}

void VideoListScreen::requestList() {
    // The generation is captured in both callbacks, so answers that arrive after a newer request
    // are ignored.
    const int generation = ++_generation;
    _requestPending = true;
    // The saved counter lets askAgainForPendingPage tell whether a cancel happened after this
    // request.
    _cancelCountAtRequest = WebApi::cancelCount();
    auto receiver = RequestReceiver<VideoListScreen>::make(
        this,
        [generation](VideoListScreen* self, const RequestResult& result, int) { self->listAnswered(generation, result); },
        [generation](VideoListScreen* self, const Text& error, int) {
            platform::logLine("show video list error: " + textOrEmpty(error));
            self->listFailed(generation);
        });
    const int context = listContext();
    // An address that cannot be built never reaches the service: it fails
    // at once instead of leaving the spinner turning.
    if (_channelType == kRanking) {
        int ranking = kDefaultRankingCode;
        if (_channelFilter)
            ranking = std::atoi(_channelFilter->getParaValue().c_str());
        if (Setting::getTopUrl(ranking, 0).empty())
            return failAtOnce();
        // The ranking is always fetched from page 0 with the configured page size.
        WebApi::getTopVideoList(ranking, 0, Setting::getVideoListPageCount(), receiver, context);
    } else if (_channelType == kRecommendation) {
        WebApi::getRecommendVideoList(receiver, context);
    } else if (isTopicData()) {
        if (isEmptyText(Setting::getTopicSelectUrl(_channelType)))
            return failAtOnce();
        WebApi::getTopicVideoList(_channelType, receiver, context);
    } else {
        if (isEmptyText(Setting::getChannelUrl(_channelType, _channelFilter, 0)))
            return failAtOnce();
        // The request carries _pageIndex, while the address check above uses page 0.
        WebApi::getChannelVideoList(_channelType, 0, _channelFilter, _pageIndex, receiver, context);
    }
}

void VideoListScreen::failAtOnce() {
    const int generation = _generation;
    QPointer<VideoListScreen> self = this;
    // The failure is delivered on the next event-loop turn, after requestList has returned. If a
    // newer request starts in between, the generation check drops it. The QPointer covers a screen
    // deleted in the meantime.
    QTimer::singleShot(0, this, [self, generation] {
        if (self)
            self->listFailed(generation);
    });
}

void VideoListScreen::listAnswered(int generation, const RequestResult& result) {
    if (generation != _generation)
        return;
    platform::logLine("show video list");
    // A result that does not hold a VideoList is treated as an empty page.
    const auto* list = std::get_if<VideoList>(&result);
    _videoList = list ? *list : VideoList();
    _listFailed = false;
    _isListDataCompleted = true;
    _requestPending = false;
    showListView();
}

void VideoListScreen::listFailed(int generation) {
    if (generation != _generation)
        return;
    _requestPending = false;
    if (_pageIndex > 1) {
        // A later page that did not arrive is asked for again by the next
        // pull or a click on the footer; only an empty page ends the list.
        --_pageIndex;
        // For example, a failed page 3 goes back to 2, so the next pull asks for 3 again.
        _willShowNextPage = false;
        _isListDataCompleted = false;
        showWaitingView(false);
        _videoListScrollView->setFooterText(QStringLiteral("上拉显示更多"));
        return;
    }
    // A failed first page goes through showListView like an empty answer and ends in the empty
    // state.
    _videoList.clear();
    _listFailed = true;
    _isListDataCompleted = true;
    showListView();
}

void VideoListScreen::showListView() {
    // Nothing is shown until the list has answered.
    if (!_isListDataCompleted)
        return;
    // While the extras are still awaited, nothing is shown yet.
    if (waitsForExtras() && !hasExtrasAnswered())
        return;
    // Extras are shown only together with the first page.
    if (_pageIndex == 1)
        showExtras();
    if (_videoList.empty()) {
        showNoVideo();
        return;
    }
    // Cells are made as their rows come into view: a long page costs no
    // more to show than the rows on screen.
    _videoListScrollView->addVideos(_videoList);
    // The page is handed to the grid and cleared, so the next answer starts empty.
    _videoList.clear();
    _videoListScrollView->relayout();
    showWaitingView(false);
    // The flags are reset so the next pull may ask for another page.
    _isListDataCompleted = false;
    _willShowNextPage = false;
    if (_videoListScrollView->isFooterVisible())
        _videoListScrollView->setFooterText(QStringLiteral("上拉显示更多"));
}

void VideoListScreen::showNoVideo() {
    if (_pageIndex == 1) {
        const QRect area = _videoListScrollView->geometry();
        QWidget* top = _videoListScrollView->topBlock();
        const int offset = top ? top->height() : 0;
        QRect free = area.adjusted(0, offset, 0, 0);
        // The empty view is centred in the grid's area below its top block.
        _showStyleView->move(free.center() - QPoint(_showStyleView->width() / 2, _showStyleView->height() / 2));
        _showStyleView->show();
        _showStyleView->raise();
    } else {
        if (_videoListScrollView->contentHeight() < 654)
            _videoListScrollView->scrollToTop();
        // An empty later page ends the list: with the footer hidden, pulledToBottom returns early
        // from now on.
        _videoListScrollView->setFooterVisible(false);
        (new AlertView(QString(), QStringLiteral("没有更多视频!"), {}, QStringLiteral("确定")))->show();
    }
    showWaitingView(false);
    _isListDataCompleted = false;
    _willShowNextPage = false;
}

void VideoListScreen::handleRefreshCellTap() {
    // The refresh reruns the current code, keeping its filter.
    _showStyleView->hide();
    setChannelType(_channelType);
}

void VideoListScreen::pulledToBottom() {
    // A page is asked for only on a paging code, with the footer still shown and no next page
    // already underway.
    if (!entryPages(_channelType) || !_videoListScrollView->isFooterVisible() || _willShowNextPage)
        return;
    if (isWaiting())
        return;
    _willShowNextPage = true;
    _videoListScrollView->setFooterText(QStringLiteral("正在显示更多"));
    setNextPage();
}

void VideoListScreen::relayoutVideoCell(bool animated) { _videoListScrollView->relayout(animated); }

void VideoListScreen::showToast(const QString& text) {
    _noMoreVideoLabel->setText(text);
    _noMoreVideoLabel->adjustSize();
    // The toast is 40 px wider than its text, 40 px high and 10 px below the list area's top, and
    // it hides after kToastMs. The QPointer skips the hide if the label is already gone.
    _noMoreVideoLabel->resize(_noMoreVideoLabel->width() + 40, 40);
    const QRect area = listArea();
    _noMoreVideoLabel->move(area.center().x() - _noMoreVideoLabel->width() / 2, area.top() + 10);
    _noMoreVideoLabel->show();
    _noMoreVideoLabel->raise();
    QPointer<QLabel> label = _noMoreVideoLabel;
    QTimer::singleShot(kToastMs, this, [label] {
        if (label)
            label->hide();
    });
}

void VideoListScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // On appearing, pictures are reloaded and a withdrawn page is asked for again.
    askAgainForPendingPage();
}

void VideoListScreen::askAgainForPendingPages(QWidget* window) {
    if (!window)
        return;
    // Only the visible list screens under the window are checked.
    for (VideoListScreen* screen : window->findChildren<VideoListScreen*>())
        if (screen->isVisible())
            screen->askAgainForPendingPage();
}

void VideoListScreen::askAgainForPendingPage() {
    for (VideoCellView* cell : _videoListScrollView->cells())
        cell->askAgainForPicture();
    // Another screen's global cancel may have withdrawn this screen's page:
    // ask for it again rather than leave the spinner turning. A page still
    // on its way is not asked for twice.
    if (_requestPending && _channelType >= 0 && WebApi::cancelCount() != _cancelCountAtRequest) {
        if (_pageIndex == 1) {
            if (waitsForExtras() && !hasExtrasAnswered())
                requestExtras(_generation + 1);
        }
        // requestList takes a new generation, so a late answer to the withdrawn request is
        // dropped.
        requestList();
    }
}
