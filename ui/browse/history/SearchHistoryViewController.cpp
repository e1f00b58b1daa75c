/*
 * Builds and runs the history list inside a popover. present sets the opener before initPopType,
 * so the rows built by the first showListView already carry it. showListView reads the entries
 * into _videoList and resets _builtRows to one empty slot per entry. rowAt then builds rows on
 * demand, either for the scrolled-to range or when keyboard focus reaches a neighbour. The
 * header's edit button keeps edit mode in its tag (0 off, 1 on), and the clear button deletes the
 * whole kind only after an alert confirms.
 */
#include "ui/browse/history/SearchHistoryViewController.h"

#include "app/store/DatabaseHelper.h"
#include "platform/Log.h"
#include "ui/browse/history/HistoryCellView.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Popover.h"
#include "ui/kit/ViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kHeaderHeight = 44;
const QColor kTextColour(81, 58, 11);
}  // namespace

// A kind other than 30 or 31 leaves the list empty with both header buttons disabled. A null
// anchor gives the popover no parent window.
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
    // The size is fixed, so getContentSize always reports kWidth × kHeight to the popover.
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
    // The scroll area starts below the 44 px header and is 370 px high (420 − 44 − 6), 4 px wider
    // than a row.
    _videoHistoryScrollView->setGeometry(10, kHeaderHeight, HistoryCellView::kWidth + 4, kHeight - kHeaderHeight - 6);
    _videoHistoryScrollView->setFrameShape(QFrame::NoFrame);
    _videoHistoryScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows view has no parent at this point; setWidget makes the scroll area its owner.
    _rowsView = new QWidget;
    _rowsView->resize(HistoryCellView::kWidth, 0);
    _videoHistoryScrollView->setWidget(_rowsView);
    // The rows lie on the list's own white, not on a grey box.
    _videoHistoryScrollView->viewport()->setAutoFillBackground(false);
    _rowsView->setAutoFillBackground(false);
    // Every scroll builds the rows that come into view.
    connect(_videoHistoryScrollView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SearchHistoryViewController::buildVisibleRows);

    _nodataLable = kit::createLabel(QStringLiteral("暂无记录"), kit::font(15), QColor(150, 150, 150), 30, 0, 0, this);
    _nodataLable->setGeometry(0, kHeight / 2 - 15, kWidth, 30);
    _nodataLable->setAlignment(Qt::AlignCenter);
    kit::nameWidget(_nodataLable, QStringLiteral("historyNoData"), QStringLiteral("暂无记录"));
    // Here _channelType is still 0, so both header buttons stay disabled until initPopType gives a
    // valid kind.
    refreshButtonType();
}

void SearchHistoryViewController::initPopType(int kind) {
    // Any other kind keeps type 0 and reads no rows.
    if (kind == kSearchHistory || kind == kPlayHistory) {
        _channelType = kind;
        showListView(false);
    }
    refreshButtonType();
}

QList<HistoryCellView*> SearchHistoryViewController::rows() const {
    QList<HistoryCellView*> result;
    for (const QPointer<HistoryCellView>& row : _builtRows)
        if (row && kit::tagOf(row) > 0)
            result.append(row);
    return result;
}

void SearchHistoryViewController::showListView(bool isEdit) {
    _isEdit = isEdit;
    // A row may be the one whose button asked for this rebuild: it goes
    // once its click has returned.
    for (HistoryCellView* row : rows()) {
        // The tag is cleared and the row hidden at once, so it leaves rows() and the screen before
        // deleteLater removes it.
        kit::setTag(row, 0);
        row->hide();
        row->deleteLater();
    }
    // A failed read counts as an empty list, which shows the no-data label.
    _videoList = DatabaseHelper().getVideos(videoType()).value_or(VideoList{});
    // Every old slot is dropped here, and each new entry starts unbuilt.
    _builtRows.assign(_videoList.size(), nullptr);
    _numLable->setText(QStringLiteral("共%1条").arg(_videoList.size()));
    _nodataLable->setVisible(_videoList.empty());
    // This sizes the rows view for the new count and builds the visible rows in the new mode.
    relayoutVideoCell(false);
}

HistoryCellView* SearchHistoryViewController::rowAt(int index) {
    // Out of range gives nullptr, so Up on the first row or Down on the last does nothing.
    if (index < 0 || index >= rowCount())
        return nullptr;
    if (!_builtRows[index])
        _builtRows[index] = buildRow(index);
    return _builtRows[index];
}

HistoryCellView* SearchHistoryViewController::buildRow(int index) {
    auto* row = new HistoryCellView(_rowsView);
    row->setParentViewController(this);
    row->setParentSearchViewController(_parentSearchViewController);
    // The channel type and edit flag are set before showVideo, which reads them to pick the
    // layout.
    row->setChannelType(_channelType);
    row->setIsEdit(_isEdit);
    row->showVideo(_videoList[index]);
    kit::setTag(row, HistoryCellView::kTag);
    // Entry i sits at y = i × 55, so entry 3 starts at 165 whether or not its neighbours exist.
    row->setGeometry(0, index * HistoryCellView::kHeight, HistoryCellView::kWidth, HistoryCellView::kHeight);
    // The filter is installed on both the row and its button, so focus on either builds the
    // neighbours. Only the row's own key presses handle Up and Down.
    row->installEventFilter(this);
    row->rowButton()->installEventFilter(this);
    // Tab walks the rows in list order, whichever were built first.
    for (int before = index - 1; before >= 0; --before)
        if (_builtRows[before]) {
            setTabOrder(_builtRows[before], row);
            break;
        }
    for (int after = index + 1; after < rowCount(); ++after)
        if (_builtRows[after]) {
            setTabOrder(row, _builtRows[after]);
            break;
        }
    row->show();
    return row;
}

void SearchHistoryViewController::buildVisibleRows() {
    if (_videoList.empty())
        return;
    // Before the popover is first shown the viewport has not been laid out
    // yet; the scroll area's own height is what it will show.
    const int visible = std::max(_videoHistoryScrollView->viewport()->height(), _videoHistoryScrollView->height());
    const int top = _videoHistoryScrollView->verticalScrollBar()->value();
    // Worked example: with the scroll value at 120 and 370 px visible, first = 120 / 55 = 2 and
    // last = 490 / 55 + 1 = 9, capped at rowCount − 1.
    const int first = std::max(0, top / HistoryCellView::kHeight);
    // One row more than fits, so a key press below the last visible row
    // finds its neighbour.
    const int last = std::min(rowCount() - 1, (top + visible) / HistoryCellView::kHeight + 1);
    for (int i = first; i <= last; ++i)
        rowAt(i);
}

// The animated flag is ignored; geometry is always set directly.
void SearchHistoryViewController::relayoutVideoCell(bool) {
    // Rows are stacked by their place in the list; the ones not built yet
    // keep theirs free until they scroll into view.
    for (int i = 0; i < rowCount(); ++i)
        if (_builtRows[i])
            _builtRows[i]->setGeometry(0, i * HistoryCellView::kHeight, HistoryCellView::kWidth,
                                       HistoryCellView::kHeight);
    // The full height is count × 55, so the scroll range already covers the rows not yet built.
    _rowsView->resize(HistoryCellView::kWidth, rowCount() * HistoryCellView::kHeight);
    buildVisibleRows();
    platform::logf(" count = %d", rowCount());
}

void SearchHistoryViewController::focusRow(int index) {
    HistoryCellView* row = rowAt(index);
    if (!row)
        return;
    // Scrolling first builds the rows that come into view, through the scroll bar's valueChanged
    // signal, and only then does focus move.
    _videoHistoryScrollView->ensureWidgetVisible(row, 0, 0);
    row->setFocus(Qt::OtherFocusReason);
}

int SearchHistoryViewController::indexOfRow(const QObject* row) const {
    // A widget not in the current slots gives -1, such as a row from the previous build that is
    // waiting for deletion.
    const auto at = std::find(_builtRows.begin(), _builtRows.end(), row);
    return at == _builtRows.end() ? -1 : static_cast<int>(at - _builtRows.begin());
}

bool SearchHistoryViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // The keyboard reaches a row (or its button): its neighbours are
        // built now, so Tab and Shift+Tab always find the next entry, even
        // one whose place has not scrolled into view yet.
        const int index = qobject_cast<HistoryCellView*>(watched) ? indexOfRow(watched) : indexOfRow(watched->parent());
        if (index >= 0) {
            // rowAt checks bounds, so at either end of the list only one neighbour is built.
            rowAt(index + 1);
            rowAt(index - 1);
        }
    }
    if (event->type() == QEvent::KeyPress) {
        if (auto* row = qobject_cast<HistoryCellView*>(watched)) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                const int index = indexOfRow(row);
                if (index >= 0)
                    focusRow(index + (key == Qt::Key_Down ? 1 : -1));
                // Up and Down are consumed even at the ends, so the scroll area never also scrolls
                // by them.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchHistoryViewController::refreshButtonType() {
    if (_channelType != kSearchHistory && _channelType != kPlayHistory) {
        _delButton->setEnabled(false);
        _delALLButton->setEnabled(false);
        return;
    }
    // The rows on show were just read: no second walk over the whole table.
    const bool hasRows = !_videoList.empty();
    // Both buttons depend only on whether the list just read has entries.
    _delButton->setEnabled(hasRows);
    _delALLButton->setEnabled(hasRows);
}

void SearchHistoryViewController::deleteButtonClicked() {
    // The button's tag holds the edit state. The rows are rebuilt in the new mode before the label
    // and tag change.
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

void SearchHistoryViewController::showAlertView() {
    const QString question =
        _channelType == kPlayHistory ? QStringLiteral("是否清空播放历史？") : QStringLiteral("是否清空搜索历史？");
    QPointer<SearchHistoryViewController> self = this;
    // The type is captured by value, so a confirmed clear does not need the list to still exist.
    const int type = videoType();
    // The alert is shown over the popover; should the list be gone by the
    // answer all the same, a confirmed clear still clears.
    auto* alert = new AlertView(
        QString(), question,
        [self, type](AlertView*, int index) {
            // Only answer index 1 clears; any other answer leaves the stored history alone.
            if (index == 1)
                DatabaseHelper().deleteAllVideo(type);
            if (!self)
                return;
            if (index == 1) {
                // After a clear the list leaves edit mode, and the edit button is reset to tag 0
                // to match.
                self->showListView(false);
                self->_delButton->setText(QStringLiteral("删除"));
                kit::setTag(self->_delButton, 0);
            }
            // This also runs on cancel, where it just recomputes the buttons from the current
            // list.
            self->refreshButtonType();
        },
        QStringLiteral("取消"), {QStringLiteral("清空")});
    alert->show();
}

void SearchHistoryViewController::dismissPopover() {
    // The parent chain is walked up to the nearest Popover, which is closed. Outside a popover
    // this does nothing.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* popover = qobject_cast<Popover*>(w)) {
            popover->close();
            return;
        }
}
