/*
 * Shows the search or play history stored by DatabaseHelper as a scrolling list inside a popover.
 * It has a count label, a delete toggle for edit mode, and a clear-all action behind a
 * confirmation alert. present builds and shows the popover. showListView rebuilds every row from
 * the database, and relayoutVideoCell stacks them. refreshButtonType then enables the two buttons
 * from the history kind and the rows just read. The delete button's tag carries the edit state: 0
 * when browsing, 1 when editing.
 */
#include "SearchHistoryViewController.h"

#include "HistoryCellView.h"
#include "platform/Log.h"
#include "store/DatabaseHelper.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Popover.h"
#include "ui/kit/ViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {
constexpr int kHeaderHeight = 44;
const QColor kTextColour(81, 58, 11);
}  // namespace

// Both WA_DeleteOnClose and the closed-to-deleteLater link free the popover once it closes. A null
// anchor leaves the popover without a parent window.
Popover* SearchHistoryViewController::present(int kind, ViewController* opener, QWidget* anchor) {
    auto* list = new SearchHistoryViewController;
    list->setParentSearchViewController(opener);
    list->initPopType(kind);
    auto* popover = new Popover(list, anchor ? anchor->window() : nullptr);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("historyPopover"));
    QObject::connect(popover, &Popover::closed, popover, &QObject::deleteLater);
    popover->showUnder(anchor);
    return popover;
}

SearchHistoryViewController::SearchHistoryViewController(QWidget* parent) : QWidget(parent) {
    kit::nameWidget(this, QStringLiteral("historyList"), QStringLiteral("历史记录"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    _numLable = kit::createLabel(QString(), kit::font(14), kTextColour, 24, 10, 10, this);
    _numLable->setGeometry(10, 10, 90, 24);
    _numLable->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    kit::nameWidget(_numLable, QStringLiteral("historyCount"), QStringLiteral("条数"));

    _delButton = kit::createButton(QStringLiteral("删除"), kit::font(14), kTextColour, 30, 150, 7, this);
    _delButton->setGeometry(150, 7, 64, 30);
    kit::nameWidget(_delButton, QStringLiteral("historyEditButton"), QStringLiteral("删除"));
    kit::setTag(_delButton, 0);
    connect(_delButton, &QPushButton::clicked, this, &SearchHistoryViewController::deleteButtonClicked);

    _delALLButton = kit::createButton(QStringLiteral("清空"), kit::font(14), kTextColour, 30, 222, 7, this);
    _delALLButton->setGeometry(222, 7, 64, 30);
    kit::nameWidget(_delALLButton, QStringLiteral("historyClearButton"), QStringLiteral("清空"));
    connect(_delALLButton, &QPushButton::clicked, this, &SearchHistoryViewController::cleanAllButtonClicked);

    _videoHistoryScrollView = new QScrollArea(this);
    // The scroll area starts below the header, is 4 px wider than a row, and leaves a 6 px bottom
    // margin.
    _videoHistoryScrollView->setGeometry(10, kHeaderHeight, HistoryCellView::kWidth + 4, kHeight - kHeaderHeight - 6);
    _videoHistoryScrollView->setFrameShape(QFrame::NoFrame);
    _videoHistoryScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rowsView = new QWidget;
    _rowsView->resize(HistoryCellView::kWidth, 0);
    _videoHistoryScrollView->setWidget(_rowsView);

    _nodataLable = kit::createLabel(QStringLiteral("暂无记录"), kit::font(15), QColor(150, 150, 150), 30, 0, 0, this);
    _nodataLable->setGeometry(0, kHeight / 2 - 15, kWidth, 30);
    _nodataLable->setAlignment(Qt::AlignCenter);
    kit::nameWidget(_nodataLable, QStringLiteral("historyNoData"), QStringLiteral("暂无记录"));
    // Both buttons stay disabled unless _channelType already holds one of the two history kinds.
    refreshButtonType();
}

// An unknown kind leaves the type and rows unchanged and only refreshes the buttons.
void SearchHistoryViewController::initPopType(int kind) {
    if (kind == kSearchHistory || kind == kPlayHistory) {
        _channelType = kind;
        showListView(false);
    }
    refreshButtonType();
}

// Only direct children with a positive tag count. Rows awaiting deleteLater are tagged 0, so they
// drop out of this list at once while they still exist.
QList<HistoryCellView*> SearchHistoryViewController::rows() const {
    QList<HistoryCellView*> result;
    for (auto* row : _rowsView->findChildren<HistoryCellView*>(Qt::FindDirectChildrenOnly))
        if (kit::tagOf(row) > 0)
            result.append(row);
    return result;
}

void SearchHistoryViewController::showListView(bool isEdit) {
    _isEdit = isEdit;
    // A row may be the one whose button asked for this rebuild: it goes
    // once its click has returned.
    for (HistoryCellView* row : rows()) {
        kit::setTag(row, 0);
        row->hide();
        row->deleteLater();
    }
    // A failed read is treated as an empty history, which shows the no-data label and disables
    // both buttons.
    _videoList = DatabaseHelper().getVideos(videoType()).value_or(VideoList{});
    // For example, three stored videos read "共3条".
    _numLable->setText(QStringLiteral("共%1条").arg(_videoList.size()));
    _nodataLable->setVisible(_videoList.empty());
    for (const VideoPtr& video : _videoList) {
        auto* row = new HistoryCellView(_rowsView);
        row->setParentViewController(this);
        row->setParentSearchViewController(_parentSearchViewController);
        row->setChannelType(_channelType);
        row->setIsEdit(isEdit);
        row->showVideo(video);
        kit::setTag(row, HistoryCellView::kTag);
        row->show();
    }
    relayoutVideoCell(false);
}

// Row i is placed at i * kHeight, and the content widget is resized to n * kHeight so the scroll
// area can scroll through all rows.
void SearchHistoryViewController::relayoutVideoCell(bool) {
    const QList<HistoryCellView*> all = rows();
    int top = 0;
    for (HistoryCellView* row : all) {
        row->setGeometry(0, top, HistoryCellView::kWidth, HistoryCellView::kHeight);
        top += HistoryCellView::kHeight;
    }
    _rowsView->resize(HistoryCellView::kWidth, top);
    platform::logf(" count = %d", static_cast<int>(all.size()));
}

void SearchHistoryViewController::refreshButtonType() {
    // For a kind other than search or play history, neither button can act.
    if (_channelType != kSearchHistory && _channelType != kPlayHistory) {
        _delButton->setEnabled(false);
        _delALLButton->setEnabled(false);
        return;
    }
    // The rows on show were just read: no second walk over the whole table.
    const bool hasRows = !_videoList.empty();
    _delButton->setEnabled(hasRows);
    _delALLButton->setEnabled(hasRows);
}

// Tag 0 enters edit mode and labels the button "完成". Tag 1 leaves edit mode and restores "删除". The
// tag flips each time.
void SearchHistoryViewController::deleteButtonClicked() {
    if (kit::tagOf(_delButton) == 0) {
        showListView(true);
        _delButton->setText(QStringLiteral("完成"));
        kit::setTag(_delButton, 1);
    } else {
        showListView(false);
        _delButton->setText(QStringLiteral("删除"));
        kit::setTag(_delButton, 0);
    }
    refreshButtonType();
    // Leaving edit mode on an emptied list still lets the user go back.
    if (_isEdit)
        _delButton->setEnabled(true);
}

void SearchHistoryViewController::cleanAllButtonClicked() { showAlertView(); }

// The alert outlives this controller. It therefore captures a guarded pointer and the history type
// by value, so the clear still reaches the database after the controller is gone.
void SearchHistoryViewController::showAlertView() {
    const QString question =
        _channelType == kPlayHistory ? QStringLiteral("是否清空播放历史？") : QStringLiteral("是否清空搜索历史？");
    QPointer<SearchHistoryViewController> self = this;
    const int type = videoType();
    // The answer counts even when the popover closed meanwhile (a click on
    // the alert is a click outside the popover).
    auto* alert = new AlertView(
        QString(), question,
        [self, type](AlertView*, int index) {
            // Index 1 is treated as the confirming button; any other index only refreshes the
            // buttons.
            if (index == 1)
                DatabaseHelper().deleteAllVideo(type);
            if (!self)
                return;
            // After a clear, the list is rebuilt out of edit mode and the delete button is reset
            // to its browsing state.
            if (index == 1) {
                self->showListView(false);
                self->_delButton->setText(QStringLiteral("删除"));
                kit::setTag(self->_delButton, 0);
            }
            self->refreshButtonType();
        },
        QStringLiteral("取消"), {QStringLiteral("清空")});
    alert->show();
}

// Walks up the parent chain to the nearest Popover and closes it. If there is none, nothing
// happens.
void SearchHistoryViewController::dismissPopover() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* popover = qobject_cast<Popover*>(w)) {
            popover->close();
            return;
        }
}
