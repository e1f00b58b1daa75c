/*
 * Runs the search tab. Before any query, the tab shows the service's hot list. A non-blank query
 * switches to result mode: filter and sort rows appear, and the grid pages on as the user pulls to
 * its bottom. Each new list request goes through startRequest, which bumps _generation and cancels
 * every browse request. The receiver built by answerReceiver carries the generation it was made
 * with, and requestAnswered and requestFailed drop any answer whose generation is stale. While a
 * load is under way, the waiting view also locks the filter, sort and paging actions. Each new
 * query title is stored through DatabaseHelper with type 3.
 */
#include "ui/browse/search/SerachViewController.h"

#include "app/content/WebApi.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Log.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Popover.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/kit/Toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int kMargin = 30;
constexpr int kTopBarHeight = 64;
constexpr int kRowHeight = 40;
constexpr int kResultHeaderHeight = 40;

struct Choice {
    int tag;
    const char* caption;
};
// Filter tags are the service's type numbers.
constexpr Choice kFilters[] = {{0, "全部"}, {1, "电视剧"}, {2, "电影"},   {3, "新闻"}, {5, "综艺"},
                               {6, "访谈"}, {7, "纪录片"}, {8, "动漫"}, {9, "原创"}};
// The sort tags 0 to 4 are passed to searchVideos as the sort type.
constexpr Choice kSorts[] = {{0, "默认"}, {1, "播放最多"}, {2, "时长最长"}, {3, "评论最多"}, {4, "最多推荐"}};

const QString kChosenLook = QStringLiteral("background: #f0a020; color: white; border: none; border-radius: 4px;");
// The bar sits on the shell's dark background.
const QString kPlainLook = QStringLiteral("background: transparent; color: #e8dcc4; border: none;");

// The empty state: a picture and a line that reload on a click or Enter.
class EmptyState : public QPushButton {
public:
    explicit EmptyState(QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("searchEmptyState"));
        setFlat(true);
        setFont(kit::font(16));
        setIcon(QIcon(kit::picture(QStringLiteral("no_video"))));
        setIconSize(QSize(64, 64));
        setText(QStringLiteral("没有找到视频，点击重新加载"));
        setStyleSheet(QStringLiteral("color: #7a6a4a; background: transparent; border: none;"));
        resize(360, 100);
    }
};
}  // namespace

SerachViewController::SerachViewController(QWidget* parent) : ViewController(parent) {
    setTitle(QStringLiteral("搜索"));
    resize(948, 724);

    _searchText = new QLineEdit(this);
    _searchText->setFont(kit::font(17));
    _searchText->setPlaceholderText(QStringLiteral("搜索视频"));
    _searchText->setClearButtonEnabled(true);
    kit::nameWidget(_searchText, QStringLiteral("searchText"), QStringLiteral("搜索"));
    connect(_searchText, &QLineEdit::returnPressed, this, &SerachViewController::searchButtonClick);

    _searchButton = new QPushButton(QStringLiteral("搜索"), this);
    _searchButton->setFont(kit::font(16));
    kit::nameWidget(_searchButton, QStringLiteral("searchButton"), QStringLiteral("搜索"));
    connect(_searchButton, &QPushButton::clicked, this, &SerachViewController::searchButtonClick);

    _searchHistoryButton = new QPushButton(QStringLiteral("搜索历史"), this);
    _searchHistoryButton->setFont(kit::font(15));
    // openView acts only on this tag, so the button's tag decides whether the history popover
    // opens.
    kit::setTag(_searchHistoryButton, kHistoryButtonTag);
    kit::nameWidget(_searchHistoryButton, QStringLiteral("searchHistoryButton"), QStringLiteral("搜索历史"));
    connect(_searchHistoryButton, &QPushButton::clicked, this,
            [this] { openView(kit::tagOf(_searchHistoryButton)); });

    _searchResultLable = kit::createLabel(QStringLiteral("微语热门"), kit::font(20, true), QColor(240, 160, 32), 30,
                                          kMargin, kTopBarHeight, this);
    _searchResultLable->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    kit::nameWidget(_searchResultLable, QStringLiteral("searchResultLabel"), QStringLiteral("微语热门"));

    _catalogView = new QWidget(this);
    _catalogView->setObjectName(QStringLiteral("searchCatalogView"));
    // Lays out one choice row. A 60 px caption sits at x 0, and buttons start at x 64. Each button
    // is its text width plus 24 px wide, followed by a 6 px gap. The tag of each button comes from
    // its Choice, and every button calls the given member function with itself.
    auto addRow = [this](const QString& name, const Choice* choices, int count, int top, QList<QPushButton*>* row,
                         void (SerachViewController::*handler)(QPushButton*)) {
        auto* caption = kit::createLabel(name, kit::font(15, true), QColor(240, 160, 32), 30, 0, top, _catalogView);
        caption->setGeometry(0, top + 5, 60, 30);
        int left = 64;
        for (int i = 0; i < count; ++i) {
            auto* button = new QPushButton(QString::fromUtf8(choices[i].caption), _catalogView);
            button->setFont(kit::font(15));
            button->setCursor(Qt::PointingHandCursor);
            const int w = button->fontMetrics().horizontalAdvance(button->text()) + 24;
            button->setGeometry(left, top + 5, w, 30);
            left += w + 6;
            kit::setTag(button, choices[i].tag);
            connect(button, &QPushButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
            row->append(button);
        }
    };
    // Filters occupy the row at top 0 and sorts the row at top 40, filling the catalog's height of
    // 2 × kRowHeight.
    addRow(QStringLiteral("分类"), kFilters, static_cast<int>(std::size(kFilters)), 0, &_filterButtons,
           &SerachViewController::filterClicked);
    addRow(QStringLiteral("排序"), kSorts, static_cast<int>(std::size(kSorts)), kRowHeight, &_sortButtons,
           &SerachViewController::sortClicked);
    _catalogView->hide();

    _searchResult2Lable = kit::createLabel(QString(), kit::font(15), QColor(232, 220, 196), 24, kMargin, 0, this);
    _searchResult2Lable->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    kit::nameWidget(_searchResult2Lable, QStringLiteral("searchResult2Label"), QStringLiteral("结果数"));

    _videoListScrollView = new PagedGrid(this);
    PagedGrid::Layout layout;
    layout.columns = 5;
    layout.left = kMargin;
    layout.pitch = 182;
    layout.minimumHeight = 600;
    layout.shortThreshold = 654;
    _videoListScrollView->setGridLayout(layout);
    _videoListScrollView->setRowHeight(160);
    // Runs on each cell as the grid creates it, so lazily made cells still report to this screen
    // and carry the channel type.
    _videoListScrollView->setCellSetup([this](VideoCellView* cell) {
        cell->setParentViewController(this);
        cell->setChannelType(kChannelType);
    });
    connect(_videoListScrollView, &PagedGrid::reachedBottom, this, &SerachViewController::pulledToBottom);
    // Restores the footer's idle text when no next page is pending, so an earlier "正在显示更多" does
    // not linger.
    connect(_videoListScrollView, &PagedGrid::footerRevealed, this, [this] {
        if (!_willShowNextPage)
            _videoListScrollView->setFooterText(QStringLiteral("上拉显示更多"));
    });

    auto* empty = new EmptyState(this);
    connect(empty, &QPushButton::clicked, this, &SerachViewController::handleRefreshCellTap);
    _showStyleView = empty;
    _showStyleView->hide();

    createWaitingView(rect().center(), WaitingView::White);
    // Marks the tag-0 choice in each row (全部 and 默认) as chosen.
    setButtonBackgroud(0, _filterButtons);
    setButtonBackgroud(0, _sortButtons);
    placeViews();
}

void SerachViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Not at construction: the screen is built at launch behind the first
    // page, and its request begins with a global cancel that would withdraw
    // the first page's lists, which would then be asked for twice.
    if (!_hotListAsked) {
        _hotListAsked = true;
        setChannelType(kChannelType);
    }
}

void SerachViewController::placeViews() {
    const int w = width();
    _searchText->setGeometry(kMargin, 14, 420, 36);
    _searchButton->setGeometry(kMargin + 430, 14, 80, 36);
    _searchHistoryButton->setGeometry(w - kMargin - 110, 14, 110, 36);
    _catalogView->setGeometry(kMargin, kTopBarHeight, w - 2 * kMargin, 2 * kRowHeight);
    _searchResultLable->setGeometry(kMargin, kTopBarHeight, 300, kResultHeaderHeight);
    const int resultsTop = kTopBarHeight + 2 * kRowHeight;
    _searchResult2Lable->setGeometry(kMargin, resultsTop, 400, 24);
    // In hot mode the grid starts at 64 + 40 = 104, just below the title. In result mode it starts
    // at 64 + 80 + 28 = 172, below both rows and the count line.
    const int gridTop = _isPelGoHot ? kTopBarHeight + kResultHeaderHeight : resultsTop + 28;
    _videoListScrollView->setGeometry(0, gridTop, w, height() - gridTop);
    const QRect grid = _videoListScrollView->geometry();
    _showStyleView->move(grid.center() - QPoint(_showStyleView->width() / 2, _showStyleView->height() / 2));
    // The waiting view may not exist, so its position is updated only when it does.
    if (WaitingView* waiting = getWaitingView())
        waiting->move(rect().center() - QPoint(WaitingView::kSize / 2, WaitingView::kSize / 2));
}

void SerachViewController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    placeViews();
}

void SerachViewController::setButtonBackgroud(int value, const QList<QPushButton*>& row) {
    for (QPushButton* button : row) {
        const bool chosen = kit::tagOf(button) == value;
        button->setStyleSheet(chosen ? kChosenLook : kPlainLook);
        // The chosen state is also kept as a dynamic property, so it can be read without parsing
        // the style sheet.
        button->setProperty("chosen", chosen);
    }
}

void SerachViewController::startRequest() {
    // Bumping the generation first makes every answer of an earlier request stale. The cancel
    // covers all browse requests, including other screens'.
    ++_generation;
    showWaitingView(true);
    _showStyleView->hide();
    BrowseHost::cancelAllRequests();
}

// Loads the hot list: page 1, no catalog, no paging footer. An empty answer therefore shows the
// empty state rather than the "no more" alert.
void SerachViewController::setChannelType(int channelType) {
    startRequest();
    _videoListScrollView->clear();
    _catalogView->hide();
    _searchResult2Lable->clear();
    _channelType = channelType;
    _pageIndex = 1;
    _isPelGoHot = true;
    _willShowNextPage = false;
    placeViews();
    _videoListScrollView->setFooterVisible(false);
    WebApi::getSearchPelGoHotVideoList(answerReceiver(), kHotContext);
}

void SerachViewController::searchFor(const QString& text) {
    _searchText->setText(text);
    searchButtonClick();
}

void SerachViewController::searchButtonClick() {
    // Clearing focus also ends typing, so a second Enter in the field cannot fire another search.
    _searchText->clearFocus();
    // A query of blanks only is no query: back to the hot list, nothing kept.
    const QString text = _searchText->text().trimmed();
    if (text.isEmpty()) {
        _isPelGoHot = true;
        setChannelType(kChannelType);
        return;
    }
    // The trimmed text becomes the stored keyword, so surrounding blanks never reach the service.
    _keyword = text;
    DatabaseHelper db;
    const std::string title = text.toStdString();
    // A title already in the database is not inserted again, so repeated searches leave one entry.
    if (!db.checkVideoByTitle(title)) {
        Video entry;
        entry.title = title;
        db.insertVideo(entry, 3);
    }
    _isPelGoHot = false;
    _catalogView->show();
    // The current filter and sort are kept, so a new query keeps the rows' earlier choices.
    setKeyword(text, _filterType, _sortType);
    search();
}

void SerachViewController::setKeyword(const QString& keyword, int filterType, int sortType) {
    // A null QString keeps the stored keyword. An empty but non-null one replaces it.
    if (!keyword.isNull() && keyword != _keyword)
        _keyword = keyword;
    _filterType = filterType;
    _sortType = sortType;
}

// Every search starts over at page 1 with an empty grid.
void SerachViewController::search() {
    startRequest();
    _pageIndex = 1;
    _willShowNextPage = false;
    _searchResultLable->hide();
    _searchResult2Lable->clear();
    _videoListScrollView->clear();
    _isPelGoHot = false;
    _catalogView->show();
    placeViews();
    _videoListScrollView->setFooterVisible(true);
    _videoListScrollView->setFooterText(QStringLiteral("上拉显示更多"));
    WebApi::searchVideos(_keyword.toStdString(), 1, _filterType, _sortType, answerReceiver(), kSearchContext);
}

void SerachViewController::filterClicked(QPushButton* button) {
    // Ignored while a load runs, and in hot mode, where the rows are hidden.
    if (!button || isWaiting() || _isPelGoHot)
        return;
    _filterType = kit::tagOf(button);
    setButtonBackgroud(_filterType, _filterButtons);
    search();
}

void SerachViewController::sortClicked(QPushButton* button) {
    if (!button || isWaiting() || _isPelGoHot)
        return;
    _sortType = kit::tagOf(button);
    setButtonBackgroud(_sortType, _sortButtons);
    search();
}

void SerachViewController::pulledToBottom() {
    // Paging happens only in result mode with the footer shown, no page already pending and no
    // load running. _willShowNextPage blocks a second pull until showListView or showNoVideo
    // clears it.
    if (_isPelGoHot || !_videoListScrollView->isFooterVisible() || _willShowNextPage || isWaiting())
        return;
    _willShowNextPage = true;
    setNextPage();
    _videoListScrollView->setFooterText(QStringLiteral("正在显示更多"));
}

// Skips startRequest, so the generation stays the same and the grid is not cleared. The page's
// answer is accepted and its videos join the ones already shown.
void SerachViewController::setNextPage() {
    showWaitingView(true);
    ++_pageIndex;
    WebApi::searchVideos(_keyword.toStdString(), _pageIndex, _filterType, _sortType, answerReceiver(), kSearchContext);
}

AsyncRequestDelegatePtr SerachViewController::answerReceiver() {
    // The generation is captured now, so an answer is judged by the request it belongs to, not by
    // the generation current when it arrives.
    const int generation = _generation;
    return RequestReceiver<SerachViewController>::make(
        this,
        [generation](SerachViewController* self, const RequestResult& r, int) { self->requestAnswered(generation, r); },
        [generation](SerachViewController* self, const Text& e, int) { self->requestFailed(generation, e); });
}

void SerachViewController::requestAnswered(int generation, const RequestResult& result) {
    if (generation != _generation)
        return;
    platform::logLine("show video list");
    // An answer holding anything but a VideoList is treated as an empty list.
    const VideoList* list = std::get_if<VideoList>(&result);
    // _videoList holds only the latest answer; the grid is not cleared here.
    _videoList = list ? *list : VideoList{};
    showListView();
}

void SerachViewController::requestFailed(int generation, const Text& error) {
    if (generation != _generation)
        return;
    // A failure is shown just like an empty answer: the empty state on page 1, the "no more" alert
    // on later pages.
    platform::logLine("show video list error: " + error.value_or("(null)"));
    _videoList.clear();
    showListView();
}

void SerachViewController::showListView() {
    _searchResultLable->setVisible(_isPelGoHot);
    placeViews();
    if (_videoList.empty()) {
        // The zero count is shown only for the first page of a query; an empty later page means
        // the end of the results.
        if (!_isPelGoHot && _pageIndex == 1)
            _searchResult2Lable->setText(QStringLiteral("共找到0个结果"));
        showNoVideo();
        return;
    }
    _showStyleView->hide();
    // Cells are made as their rows come into view.
    _videoListScrollView->addVideos(_videoList);
    relayoutVideoCell(false);
    showWaitingView(false);
    _willShowNextPage = false;
    if (!_isPelGoHot)
        _videoListScrollView->setFooterText(QStringLiteral("上拉显示更多"));
}

// An empty first page shows the reload button. An empty later page hides the footer, which ends
// paging through pulledToBottom's footer test. Both paths stop the waiting view and clear the
// pending flag.
void SerachViewController::showNoVideo() {
    if (_pageIndex == 1) {
        _showStyleView->show();
        _showStyleView->raise();
    } else {
        _videoListScrollView->setFooterVisible(false);
        (new AlertView(QString(), QStringLiteral("没有更多视频!"), {}, QStringLiteral("确定")))->show();
    }
    showWaitingView(false);
    _willShowNextPage = false;
}

void SerachViewController::handleRefreshCellTap() {
    _showStyleView->hide();
    refresh();
}

void SerachViewController::refresh() {
    // The mode on screen decides: the hot list reloads the hot list even
    // when a query from before is still stored.
    if (_isPelGoHot || _keyword.isEmpty()) {
        setChannelType(kChannelType);
        return;
    }
    setKeyword(_keyword, _filterType, _sortType);
    search();
}

void SerachViewController::openView(int tag) {
    if (tag != kHistoryButtonTag)
        return;
    // Only one history popover is open at a time; the previous one is closed first.
    if (_popover)
        _popover->close();
    _popover = SearchHistoryViewController::present(SearchHistoryViewController::kSearchHistory, this,
                                                    _searchHistoryButton);
}

QWidget* SerachViewController::getScrollFooterView() const { return _videoListScrollView->footerView(); }

void SerachViewController::relayoutVideoCell(bool animated) { _videoListScrollView->relayout(animated); }

// Shown centred over the window rather than over the grid.
void SerachViewController::showToast(const QString& text) { Toast::show(text, Toast::Centre, window()); }
