/*
 * Draws a strip of pages around the current index, scaled and faded away from the middle, with one
 * indicator dot per page. Drags, the wheel, keys and clicks become setCurrentIndex() calls or
 * pageClicked(). setCurrentIndex() is the one place that clamps or wraps the index, updates the
 * accessible name and emits currentIndexChanged(). pageRect() places every drawn page, so painting
 * and hit testing agree.
 */
#include "ui/kit/PagedCarousel.h"

#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {
constexpr int kIndicatorHeight = 20;
constexpr int kPageGap = 16;
constexpr int kDragToPage = 40;  // points a drag must travel to turn a page
}

PagedCarousel::PagedCarousel(QSize pageSize, QWidget* parent) : QWidget(parent), _pageSize(pageSize) {
    kit::nameWidget(this, QStringLiteral("pagedCarousel"), QStringLiteral("推荐"));
    setFocusPolicy(Qt::StrongFocus);
}

void PagedCarousel::setPages(const QStringList& titles) {
    // Goes back to the first page without emitting currentIndexChanged(), and drops pictures set
    // earlier.
    _pages.clear();
    for (const QString& title : titles)
        _pages.push_back(Page{title, {}});
    _current = 0;
    update();
}

void PagedCarousel::setPicture(int index, const QPixmap& picture) {
    if (index < 0 || index >= _pages.size())
        return;
    _pages[index].picture = picture;
    update();
}

void PagedCarousel::setCurrentIndex(int index) {
    if (_pages.isEmpty())
        return;
    const int count = int(_pages.size());
    // With wrapping, any index maps into range: with 5 pages, -1 becomes ((-1 % 5) + 5) % 5 = 4
    // and 5 becomes 0. Without it the index stops at the ends.
    index = _wraps ? ((index % count) + count) % count : qBound(0, index, count - 1);
    if (index == _current)
        return;
    _current = index;
    setAccessibleName(_pages[index].title);
    update();
    Q_EMIT currentIndexChanged(index);
}

void PagedCarousel::setWraps(bool wraps) {
    _wraps = wraps;
    update();
}

QRect PagedCarousel::pageRect(int offset) const {
    const int usable = height() - kIndicatorHeight;
    QSize size = offset == 0 ? _pageSize : _pageSize * kNeighbourScale;
    int centreX = width() / 2;
    if (offset != 0) {
        // Each step out moves the centre by half a full page, the gap and half a neighbour. For
        // 300 x 200 pages that is 150 + 16 + 120 = 286 points. Pages are centred vertically in the
        // height above the indicator.
        int step = _pageSize.width() / 2 + kPageGap + size.width() / 2;
        centreX += offset * step;
    }
    return QRect(centreX - size.width() / 2, (usable - size.height()) / 2, size.width(), size.height());
}

void PagedCarousel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Outer pages are drawn first, so nearer pages and finally the middle one cover them where
    // they overlap.
    for (int offset : {-2, 2, -1, 1, 0}) {
        int index = _current + offset;
        if (_wraps) {
            // A page is drawn once: too few pages leave the outer places empty.
            const int count = int(_pages.size());
            // With 3 pages only offsets -1 to 1 are drawn, because offsets of 2 need at least 5
            // pages.
            if (count < 2 * qAbs(offset) + 1)
                continue;
            index = ((index % count) + count) % count;
        }
        if (index < 0 || index >= _pages.size())
            continue;
        const Page& page = _pages[index];
        QRect r = pageRect(offset);
        p.setOpacity(offset == 0 ? 1.0 : kNeighbourOpacity);
        if (page.picture.isNull())
            p.fillRect(r, QColor(70, 78, 92));
        else
            p.drawPixmap(r, page.picture);
        // No caption on the picture: the name under the carousel tells the
        // centred page's title, once.
    }
    p.setOpacity(1.0);
    const int dots = _pages.size();
    const int spacing = 14;
    // The dots are centred: 5 dots 14 apart start 28 points left of the middle.
    int x = width() / 2 - (dots - 1) * spacing / 2;
    int y = height() - kIndicatorHeight / 2;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < dots; ++i) {
        p.setBrush(i == _current ? QColor(255, 255, 255) : QColor(255, 255, 255, 90));
        p.drawEllipse(QPoint(x + i * spacing, y), 4, 4);
    }
}

void PagedCarousel::mousePressEvent(QMouseEvent* event) {
    _pressAt = event->position().toPoint();
    _pressed = true;
}

void PagedCarousel::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed)
        return;
    _pressed = false;
    QPoint at = event->position().toPoint();
    int dx = at.x() - _pressAt.x();
    // A drag left by 40 points or more goes forward and a drag right goes back. A shorter move
    // counts as a click on the page where it ends.
    if (dx <= -kDragToPage)
        setCurrentIndex(_current + 1);
    else if (dx >= kDragToPage)
        setCurrentIndex(_current - 1);
    else if (pageRect(0).contains(at) && _current < _pages.size())
        Q_EMIT pageClicked(_current);
    else if (pageRect(-1).contains(at))
        setCurrentIndex(_current - 1);
    else if (pageRect(1).contains(at))
        setCurrentIndex(_current + 1);
}

void PagedCarousel::wheelEvent(QWheelEvent* event) {
    QPoint delta = event->angleDelta();
    int d = qAbs(delta.x()) > qAbs(delta.y()) ? delta.x() : delta.y();
    // The dominant axis decides, and a negative delta (scrolling down or left) goes forward.
    if (d < 0)
        setCurrentIndex(_current + 1);
    else if (d > 0)
        setCurrentIndex(_current - 1);
}

void PagedCarousel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left: setCurrentIndex(_current - 1); break;
    case Qt::Key_Right: setCurrentIndex(_current + 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!_pages.isEmpty())
            Q_EMIT pageClicked(_current);
        break;
    default: QWidget::keyPressEvent(event);
    }
}
