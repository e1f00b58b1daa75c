/*
 * Lays out a scrolling video grid inside a content widget that it sizes itself. Items, each a
 * video or a ready cell, sit in one vector whose index fixes the column and row (cellPosition),
 * below an optional top block. relayout places the cells and footer and sets the content size;
 * updateMadeCells then makes cells for rows near the viewport and deletes far ones the grid made
 * itself. Every scroll runs through scrolled, where _atBottom limits reachedBottom to one emission
 * per arrival until the range changes. Keys reach cells through the event filter installed on each
 * cell, and moveFocus scrolls before it makes the target cell.
 */
#include "ui/browse/cells/PagedGrid.h"

#include "ui/browse/cells/VideoCellView.h"
#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

PagedGrid::PagedGrid(QWidget* parent) : QScrollArea(parent), _content(new QWidget), _footer(new QWidget(_content)) {
    kit::nameWidget(this, QStringLiteral("videoListScrollView"), QStringLiteral("视频列表"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout sizes _content explicitly, so the scroll range comes from the computed rows rather
    // than from the viewport.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    _content->setObjectName(QStringLiteral("videoListContent"));
    _content->setAutoFillBackground(false);
    setWidget(_content);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setAccessibleName(QStringLiteral("视频列表滚动条"));

    // The negative tag tells the footer apart from cells (501) and the top block (1000).
    kit::setTag(_footer, kFooterTag);
    kit::nameWidget(_footer, QStringLiteral("scrollFooterView"), QStringLiteral("更多"));
    _footer->setCursor(Qt::PointingHandCursor);
    _footerLabel = new QLabel(QStringLiteral("上拉显示更多"), _footer);
    _footerLabel->setObjectName(QStringLiteral("footerLabel"));
    _footerLabel->setFont(kit::font(15));
    _footerLabel->setStyleSheet(QStringLiteral("color: #777777;"));
    _footerLabel->setAlignment(Qt::AlignCenter);
    // Both the footer and its label are watched, because a click on the text is released on the
    // label, not on the footer.
    _footer->installEventFilter(this);
    _footerLabel->installEventFilter(this);

    // Wheel, scroll bar and keys all change this value, so scrolled sees every move and can make
    // cells and raise the footer signals.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PagedGrid::scrolled);
    // A new range means a page was added or removed, so the next arrival at the bottom counts
    // again.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _atBottom = false; });
}

// Null videos are skipped, so item indexes count only real videos; no cell is made here, so
// relayout or a scroll must follow.
void PagedGrid::addVideos(const VideoList& videos) {
    _items.reserve(_items.size() + videos.size());
    for (const VideoPtr& video : videos)
        if (video)
            _items.push_back(Item{video, nullptr, false, false});
}

// The cell is made and marked kept at once but not moved; relayout places it.
void PagedGrid::addCell(VideoCellView* cell) {
    kit::setTag(cell, VideoCellView::kListTag);
    cell->setParent(_content);
    cell->installEventFilter(this);
    cell->show();
    _items.push_back(Item{nullptr, cell, true, true});
}

// A cell counts only while still parented to the content with a positive tag, so a cell detached
// by its own delete button drops out even before dropDepartedItems runs.
QList<VideoCellView*> PagedGrid::cells() const {
    QList<VideoCellView*> list;
    for (const Item& item : _items)
        if (item.cell && item.cell->parent() == _content && kit::tagOf(item.cell) > 0)
            list.append(item.cell);
    return list;
}

VideoList PagedGrid::videos() const {
    VideoList list;
    list.reserve(_items.size());
    for (const Item& item : _items) {
        VideoPtr video = item.video ? item.video : item.cell ? item.cell->getVideo() : nullptr;
        if (video)
            list.push_back(video);
    }
    return list;
}

VideoCellView* PagedGrid::cellAt(int index) {
    if (index < 0 || index >= itemCount())
        return nullptr;
    // A cell made here for a far row lasts only until the next updateMadeCells, unless it is kept
    // or has focus.
    return makeCell(index);
}

int PagedGrid::indexOf(const VideoCellView* cell) const {
    for (size_t i = 0; i < _items.size(); ++i)
        if (_items[i].cell == cell)
            return static_cast<int>(i);
    return -1;
}

void PagedGrid::clear() {
    // Items, cached pictures and heights go with the views, so a refill starts again at index 0
    // and its first arrival at the bottom signals.
    kit::cleanView(this, false);
    _items.clear();
    _pictureCache.clear();
    _contentHeight = 0;
    _rowsBottom = 0;
    _atBottom = false;
}

void PagedGrid::dropDepartedItems() {
    _items.erase(std::remove_if(_items.begin(), _items.end(),
                                [this](const Item& item) {
                                    // Only items the grid made or was given are checked; an item
                                    // whose cell is still unmade has a null cell but stays.
                                    return item.made && (!item.cell || item.cell->parent() != _content);
                                }),
                 _items.end());
}

int PagedGrid::topBlockHeight() const {
    QWidget* top = topBlock();
    return top ? top->height() : 0;
}

// With the default layout (4 columns, left 39, pitch 189, row 160) index 5 is column 1, row 1: x =
// 39 + 189 = 228, y = top block height + 160.
QPoint PagedGrid::cellPosition(int index) const {
    const int columns = std::max(1, _layout.columns);
    return QPoint(_layout.left + (index % columns) * _layout.pitch,
                  topBlockHeight() + (index / columns) * _rowHeight);
}

VideoCellView* PagedGrid::makeCell(int index) {
    Item& item = _items[static_cast<size_t>(index)];
    if (item.made)
        return item.cell;
    auto* cell = new VideoCellView(_content);
    kit::setTag(cell, VideoCellView::kListTag);
    cell->installEventFilter(this);
    // The cache and the setup callback come before showVideo, which reads the holder to pick the
    // shape and may find the picture already cached.
    cell->setPictureCache(&_pictureCache);
    if (_cellSetup)
        _cellSetup(cell);
    cell->move(cellPosition(index));
    cell->showVideo(item.video);
    cell->show();
    item.cell = cell;
    item.made = true;
    return cell;
}

void PagedGrid::updateMadeCells() {
    if (_items.empty())
        return;
    // Rows within one view's height of the view are made; rows more than two
    // away are let go, so scrolling to and fro at the edge does not churn.
    const int view = std::max(1, viewport()->height());
    const int top = verticalScrollBar()->value();
    // Example: viewport 600, value 1200: rows overlapping 600–2400 are made, and made rows are
    // kept while they overlap 0–3000, so a row at y 2700 stays and one at 3000 goes.
    const int makeFrom = top - view, makeTo = top + 2 * view;
    const int keepFrom = top - 2 * view, keepTo = top + 3 * view;
    for (size_t i = 0; i < _items.size(); ++i) {
        Item& item = _items[i];
        const int y = cellPosition(static_cast<int>(i)).y();
        const bool near = y + _rowHeight > makeFrom && y < makeTo;
        if (near && !item.made) {
            makeCell(static_cast<int>(i));
        } else if (item.made && !item.kept && item.cell && (y + _rowHeight <= keepFrom || y >= keepTo) &&
                   !item.cell->hasFocus()) {
            VideoCellView* cell = item.cell;
            item.cell = nullptr;
            item.made = false;
            // Hidden first so it disappears at once; the item's QPointer would also clear when
            // deleteLater runs.
            cell->hide();
            cell->deleteLater();
        }
    }
}

void PagedGrid::setTopBlock(QWidget* block) {
    if (QWidget* old = topBlock()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // A null block only removes the old one.
    if (!block)
        return;
    kit::setTag(block, kTopBlockTag);
    block->setParent(_content);
    block->move(0, 0);
    // Rows are offset by the block's height in cellPosition, so relayout must run after the block
    // changes.
    block->show();
    _topBlock = block;
}

QWidget* PagedGrid::topBlock() const {
    // Clearing takes it out of the grid like any other tagged view.
    return _topBlock && _topBlock->parent() == _content ? _topBlock.data() : nullptr;
}

void PagedGrid::relayout(bool animated) {
    // Cells that left the grid are dropped first, so the ones after them move up a slot, animated
    // if asked.
    dropDepartedItems();
    const int top = topBlockHeight();
    const int columns = std::max(1, _layout.columns);
    for (int i = 0; i < itemCount(); ++i) {
        VideoCellView* cell = _items[static_cast<size_t>(i)].cell;
        if (!cell)
            continue;
        const QPoint at = cellPosition(i);
        // Only visible cells that change place are animated; the others jump.
        if (animated && cell->pos() != at && cell->isVisible()) {
            // The animation is a child of the cell, so it dies with it, and DeleteWhenStopped
            // frees it when it ends.
            auto* move = new QPropertyAnimation(cell, "pos", cell);
            move->setDuration(300);
            move->setEndValue(at);
            move->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            cell->move(at);
        }
    }
    // Rounded up: 9 items in 4 columns make 3 rows, so with no top block and 160-high rows the
    // height is 480.
    const int rows = (itemCount() + columns - 1) / columns;
    _contentHeight = top + rows * _rowHeight;
    // Kept before a short list is stretched, so scrolled can tell whether every row fits in the
    // view.
    _rowsBottom = _contentHeight;
    const int width = viewport()->width();
    if (_contentHeight == 0) {
        // Nothing to show (loading, or the empty-state view on top): nothing
        // to scroll or pull either, so no scroll bar.
        _footer->setGeometry(0, viewport()->height(), width, kFooterHeight);
        _footerLabel->setGeometry(0, 0, width, kFooterHeight);
        _content->resize(width, viewport()->height());
        return;
    }
    // A short list still scrolls by the footer's height, so it can be pulled.
    if (_contentHeight < _layout.shortThreshold)
        _contentHeight = _layout.minimumHeight;
    // The footer sits under the content or under the viewport's bottom, whichever is lower:
    // content of 652 in a 700-high viewport puts it at 700 and, shown, makes the content 744, a
    // 44-pixel scroll.
    const int footerTop = std::max(_contentHeight, viewport()->height());
    _footer->setGeometry(0, footerTop, width, kFooterHeight);
    _footerLabel->setGeometry(0, 0, width, kFooterHeight);
    _content->resize(width, isFooterVisible() ? footerTop + kFooterHeight : std::max(_contentHeight, footerTop));
    // Cells are made against the final content size and scroll value.
    updateMadeCells();
}

void PagedGrid::setFooterVisible(bool visible) {
    _footer->setVisible(visible);
    relayout();
}

bool PagedGrid::isFooterVisible() const { return !_footer->isHidden(); }
void PagedGrid::setFooterText(const QString& text) { _footerLabel->setText(text); }
QString PagedGrid::footerText() const { return _footerLabel->text(); }

void PagedGrid::scrollToTop() { verticalScrollBar()->setValue(0); }

void PagedGrid::scrolled(int value) {
    updateMadeCells();
    QScrollBar* bar = verticalScrollBar();
    if (!isFooterVisible())
        return;
    const int footerTop = _footer->y();
    // This fires on every scroll step while the footer is partly in view short of the end, not
    // once per pull.
    if (value + viewport()->height() > footerTop && value < bar->maximum())
        Q_EMIT footerRevealed();
    // A zero maximum means there is nothing to scroll, so it never counts as the bottom.
    const bool atBottom = bar->maximum() > 0 && value >= bar->maximum();
    if (atBottom && !_atBottom) {
        _atBottom = true;
        // When every row fits, the bottom is only the footer's height away:
        // one wheel notch gets there. The next page then waits for a pull
        // at the bottom (wheelEvent) or a click on the footer.
        const bool rowsFit = _rowsBottom <= viewport()->height();
        if (!rowsFit)
            Q_EMIT reachedBottom();
    } else if (!atBottom) {
        _atBottom = false;
    }
}

void PagedGrid::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    // Measured before the base handler scrolls, so only a notch that starts at the bottom counts;
    // a negative y delta is downward, and each such notch emits again.
    const bool wasAtBottom = bar->maximum() > 0 && bar->value() >= bar->maximum();
    QScrollArea::wheelEvent(event);
    // Pulling on at the bottom asks again (after a page that failed).
    if (wasAtBottom && event->angleDelta().y() < 0 && isFooterVisible())
        Q_EMIT reachedBottom();
}

void PagedGrid::keyPressEvent(QKeyEvent* event) {
    // From the grid itself the arrows enter the cells.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Right) && !_items.empty()) {
        // A null origin makes moveFocus pick index 0, whichever arrow was pressed.
        moveFocus(nullptr, 0);
        return;
    }
    if (event->key() == Qt::Key_End) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    }
    if (event->key() == Qt::Key_Home) {
        scrollToTop();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void PagedGrid::moveFocus(VideoCellView* from, int step) {
    dropDepartedItems();
    if (_items.empty())
        return;
    // An origin not in the grid (null included) starts at index 0; a step past either end leaves
    // focus where it is, e.g. Down from index 7 of 10 in 4 columns gives 11 and does nothing.
    int index = indexOf(from);
    if (index < 0) {
        index = 0;
    } else {
        index += step;
        if (index < 0 || index >= itemCount())
            return;
    }
    // Into view first: the cell may not be made yet, and scrolling makes it.
    const QPoint at = cellPosition(index);
    // Scrolls until the cell's centre shows with half a cell of margin each side plus 10 pixels
    // vertically; that scroll runs updateMadeCells.
    ensureVisible(at.x() + VideoCellView::kWidth / 2, at.y() + _rowHeight / 2, VideoCellView::kWidth / 2,
                  _rowHeight / 2 + 10);
    if (VideoCellView* cell = makeCell(index))
        cell->setFocus(Qt::OtherFocusReason);
}

bool PagedGrid::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == _footer || watched == _footerLabel) && event->type() == QEvent::MouseButtonRelease) {
        Q_EMIT reachedBottom();
        // The release is consumed, so a footer click asks for the next page only through this
        // signal.
        return true;
    }
    // The filter runs before the cell's own handler, so arrow keys pressed on a cell move between
    // cells here and never reach it.
    if (event->type() == QEvent::KeyPress && qobject_cast<VideoCellView*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int columns = std::max(1, _layout.columns);
        auto* cell = static_cast<VideoCellView*>(watched);
        switch (key->key()) {
        case Qt::Key_Left: moveFocus(cell, -1); return true;
        case Qt::Key_Right: moveFocus(cell, 1); return true;
        case Qt::Key_Up: moveFocus(cell, -columns); return true;
        case Qt::Key_Down: moveFocus(cell, columns); return true;
        case Qt::Key_End:
        case Qt::Key_Home:
            // Home and End go to the grid's own handler, so they work while a cell has focus.
            keyPressEvent(key);
            return true;
        default: break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void PagedGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Footer and content sizes depend on the viewport, so every resize lays out again.
    relayout();
}
