// The search tab: the microblog's hot list until the user searches, then
// the results of the query, 20 a page, with a filter row and a sort row.
// Every query is remembered once in the search history, which the history
// button opens in a popover. Main thread only.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/history/HistoryOpener.h"
#include "ui/kit/Popover.h"
#include "ui/kit/ViewController.h"

#include <QList>
#include <QPointer>

class PagedGrid;
class QLabel;
class QLineEdit;
class QPushButton;

class SerachViewController : public ViewController, public VideoCellHolder, public HistoryOpener {
    Q_OBJECT
public:
    static constexpr int kChannelType = 29;
    static constexpr int kHotContext = 10;
    static constexpr int kSearchContext = 12;
    static constexpr int kHistoryButtonTag = -1010;

    explicit SerachViewController(QWidget* parent = nullptr);

    // Loads the hot list (29 is the only code of this screen).
    void setChannelType(int channelType);
    // Runs the field's query, or goes back to the hot list when it is blank.
    void searchButtonClick();
    // A tapped search-history row: searches for its text.
    void searchFor(const QString& text) override;
    void setKeyword(const QString& keyword, int filterType, int sortType);
    // Page 1 of the stored query with the stored filter and sort.
    void search();
    void filterClicked(QPushButton* button);
    void sortClicked(QPushButton* button);
    void setNextPage();
    void refresh();
    void openView(int tag);

    QLineEdit* searchText() const { return _searchText; }
    QPushButton* searchHistoryButton() const { return _searchHistoryButton; }
    PagedGrid* grid() const { return _videoListScrollView; }
    QWidget* catalogView() const { return _catalogView; }
    QList<QPushButton*> filterButtons() const { return _filterButtons; }
    QList<QPushButton*> sortButtons() const { return _sortButtons; }
    QLabel* searchResultLabel() const { return _searchResultLable; }
    QLabel* searchResult2Label() const { return _searchResult2Lable; }
    QWidget* emptyStateView() const { return _showStyleView; }
    QWidget* getScrollFooterView() const;
    bool isHotList() const { return _isPelGoHot; }
    QString keyword() const { return _keyword; }
    int filterType() const { return _filterType; }
    int sortType() const { return _sortType; }
    int pageIndex() const { return _pageIndex; }
    Popover* historyPopover() const { return _popover; }

    void relayoutVideoCell(bool animated) override;
    void showToast(const QString& text) override;

    // The first showing loads the hot list.
    void viewWillAppear(bool animated) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestAnswered(int generation, const RequestResult& result);
    void requestFailed(int generation, const Text& error);
    // The receiver of a request made now: its answer counts only while no
    // later request has started.
    AsyncRequestDelegatePtr answerReceiver();
    void showListView();
    void showNoVideo();
    void handleRefreshCellTap();
    void pulledToBottom();
    void placeViews();
    void startRequest();
    static void setButtonBackgroud(int value, const QList<QPushButton*>& row);

    QString _keyword;
    int _filterType = 0;
    int _sortType = 0;
    int _pageIndex = 1;
    bool _isPelGoHot = true;
    bool _willShowNextPage = false;
    int _channelType = kChannelType;
    int _generation = 0;  // answers of an earlier request are dropped
    bool _hotListAsked = false;
    VideoList _videoList;

    QLineEdit* _searchText;
    QPushButton* _searchButton;
    QPushButton* _searchHistoryButton;
    QLabel* _searchResultLable;
    QLabel* _searchResult2Lable;
    QWidget* _catalogView;
    QList<QPushButton*> _filterButtons;
    QList<QPushButton*> _sortButtons;
    PagedGrid* _videoListScrollView;
    QWidget* _showStyleView;
    QPointer<Popover> _popover;
};
