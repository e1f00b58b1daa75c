// The list a history popover shows: the search history (kind 30) or the
// play history (kind 31), read from the database each time it is built,
// with an edit mode that deletes rows and a button that clears the list
// after asking. A row widget is built only when its place scrolls into
// view, so a long history opens at once. Main thread only.
#pragma once

#include "app/content/Video.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

class HistoryCellView;
class Popover;
class QLabel;
class QPushButton;
class QScrollArea;
class ViewController;

class SearchHistoryViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchHistory = 30;
    static constexpr int kPlayHistory = 31;
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 420;

    // Opens the history of the kind in a popover under the anchor; the opener
    // is the screen the rows search or play for. The popover closes on an
    // outside click or Esc and deletes itself.
    static Popover* present(int kind, ViewController* opener, QWidget* anchor);

    explicit SearchHistoryViewController(QWidget* parent = nullptr);

    void setParentSearchViewController(ViewController* opener) { _parentSearchViewController = opener; }
    ViewController* parentSearchViewController() const { return _parentSearchViewController; }
    void initPopType(int kind);
    int popType() const { return _channelType; }

    // Reads the list again and rebuilds its rows, in edit mode or not.
    void showListView(bool isEdit);
    void relayoutVideoCell(bool animated);
    void refreshButtonType();
    void deleteButtonClicked();
    void cleanAllButtonClicked();
    QSize getContentSize() const { return size(); }

    // The rows built so far, in list order.
    QList<HistoryCellView*> rows() const;
    // The number of entries the list holds, built or not.
    int rowCount() const { return static_cast<int>(_videoList.size()); }
    // The row of entry i, built now when it was not yet; nullptr out of range.
    HistoryCellView* rowAt(int index);
    bool isEditing() const { return _isEdit; }
    QLabel* numLabel() const { return _numLable; }
    QLabel* nodataLabel() const { return _nodataLable; }
    QPushButton* delButton() const { return _delButton; }
    QPushButton* delAllButton() const { return _delALLButton; }
    QScrollArea* videoHistoryScrollView() const { return _videoHistoryScrollView; }

    // The popover holding this list, closed by a row that leaves for a video.
    void dismissPopover();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int videoType() const { return _channelType == kPlayHistory ? 2 : 3; }
    void showAlertView();
    // Builds the rows whose places lie in the visible part of the list.
    void buildVisibleRows();
    HistoryCellView* buildRow(int index);
    void focusRow(int index);
    // The entry a built row shows; -1 for anything else.
    int indexOfRow(const QObject* row) const;

    int _channelType = 0;
    bool _isEdit = false;
    VideoList _videoList;
    // One slot per entry of _videoList; null until the row is built.
    std::vector<QPointer<HistoryCellView>> _builtRows;
    QPointer<ViewController> _parentSearchViewController;
    QScrollArea* _videoHistoryScrollView;
    QWidget* _rowsView;
    QLabel* _numLable;
    QLabel* _nodataLable;
    QPushButton* _delButton;
    QPushButton* _delALLButton;
};
