// What the first page and the channel list panel share: a channel's video
// list with its filter bar, topic header, paging grid, empty-state view and
// message strip. Every selection, filter or retry asks the service again;
// regular channels page at the bottom of the grid. Main thread only.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "app/content/ChannelFilter.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/kit/ViewController.h"

#include <QPointer>
#include <QRect>

#include <cstdint>

class CatalogView;
class PagedGrid;
class QLabel;

class VideoListScreen : public ViewController, public VideoCellHolder {
    Q_OBJECT
public:
    static constexpr int kRecommendation = 12;
    static constexpr int kRanking = 10;
    static constexpr int kLive = 9;
    static constexpr int kDefaultRankingCode = 14;

    explicit VideoListScreen(QWidget* parent = nullptr);

    // Selects an entry and asks for its first page.
    virtual void setChannelType(int channelType);
    // The filter bar's choice: kept, and page 1 asked for again with it.
    void setChannelFilter(const ChannelFilterPtr& filter);
    void setNextPage();

    int getChannelType() const { return _channelType; }
    ChannelFilterPtr channelFilter() const { return _channelFilter; }
    int pageIndex() const { return _pageIndex; }
    bool isTopicData() const { return _channelType >= 33; }
    static QString getChannelTitle(int channelType);
    QWidget* getScrollFooterView() const;

    PagedGrid* grid() const { return _videoListScrollView; }
    // The videos shown, in order (the detail screen's related list and next
    // video): the grid's, since each page is handed over and let go.
    VideoList videoList() const;
    CatalogView* catalogView() const { return _catalogView; }
    QWidget* emptyStateView() const { return _showStyleView; }
    QLabel* topicNameLabel() const { return _topicNameLabel; }
    QLabel* toastLabel() const { return _noMoreVideoLabel; }
    // A list request is on its way.
    bool isLoadingPage() const { return _requestPending; }

    // Asks again for a page still awaited: another screen's global cancel
    // may have withdrawn it. An answer to the earlier request is dropped.
    void askAgainForPendingPage();
    // The same for every list shown in the window, after a panel closed.
    static void askAgainForPendingPages(QWidget* window);

    void relayoutVideoCell(bool animated) override;
    void showToast(const QString& text) override;
    void viewWillAppear(bool animated) override;

protected:
    // The area of the list (filter bar, header and grid) in this view.
    virtual QRect listArea() const = 0;
    // Context of list answers: 100 on the first page, 0 in the list panel.
    virtual int listContext() const = 0;
    // Asks for the first page's extra data (the focus list) under the
    // generation of the list request that follows; true when asked.
    virtual bool requestExtras(int) { return false; }
    // Called before the cells of a first page are added (the carousel).
    virtual void showExtras() {}
    virtual bool hasExtrasAnswered() const { return true; }
    // Whether a topic's name heads the list: not where a title bar above
    // already names it.
    virtual bool showsTopicHeader() const { return true; }
    virtual void resetExtras() {}
    // Whether the entry pages at all (the recommendation and ranking do not).
    virtual bool entryPages(int channelType) const;
    void placeViews();
    // Whether rendering of the recommendation waits for the focus list.
    bool waitsForExtras() const { return _channelType == kRecommendation; }
    int generation() const { return _generation; }
    void showListView();

private:
    void requestList();
    void listAnswered(int generation, const RequestResult& result);
    void listFailed(int generation);
    void failAtOnce();
    void showNoVideo();
    void handleRefreshCellTap();
    void pulledToBottom();

    int _channelType = -1;  // none yet: the first selection always counts as a change
    ChannelFilterPtr _channelFilter;
    int _pageIndex = 1;
    VideoList _videoList;
    bool _listFailed = false;
    bool _isListDataCompleted = false;
    bool _willShowNextPage = false;
    bool _requestPending = false;
    uint64_t _cancelCountAtRequest = 0;  // WebApi::cancelCount() when the page was asked for
    int _generation = 0;

    PagedGrid* _videoListScrollView;
    CatalogView* _catalogView;
    QWidget* _catalogViewBottomLine;
    QWidget* _topicCatalogView;
    QLabel* _topicNameLabel;
    QWidget* _showStyleView;
    QLabel* _noMoreVideoLabel;
};
