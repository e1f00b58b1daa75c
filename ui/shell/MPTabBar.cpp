/*
 * Draws and drives the vertical tab strip. The setters replace the title or picture lists and
 * repaint, and tabCount takes the shortest list, so painting and hit tests never index past any of
 * them. A press records the touched tab and lights its glow. Moves switch the glow off and on as
 * the pointer leaves or re-enters the slop area. Release selects only if the glow is still on, and
 * selection reaches the delegate through didSelectedIndex. Arrow keys wrap round the tabs, and
 * Escape or loss of focus cancel a press.
 */
#include "ui/shell/MPTabBar.h"

#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

MPTabBar::MPTabBar(QWidget* parent) : QWidget(parent) {
    kit::nameWidget(this, QStringLiteral("tabBar"), QStringLiteral("标签栏"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

void MPTabBar::setItems(const QStringList& items) {
    _items = items;
    update();
}

void MPTabBar::setArrNormalImages(const QVector<QPixmap>& images) {
    _arrNormalImages = images;
    update();
}

void MPTabBar::setArrSelectedImages(const QVector<QPixmap>& images) {
    _arrSelectedImages = images;
    update();
}

int MPTabBar::tabCount() const {
    // Example: 6 titles, 6 normal and 5 selected pictures give 5 tabs.
    return int(std::min({_items.size(), _arrNormalImages.size(), _arrSelectedImages.size()}));
}

// Cell 2 is at y 60 + 80 * 2 = 220, 80 pixels square.
QRect MPTabBar::tabCell(int index) const { return QRect(0, kFirstTabTop + kTabPitch * index, kTabPitch, kTabPitch); }

int MPTabBar::tabAt(QPoint point) const {
    for (int i = 0; i < tabCount(); ++i)
        if (tabCell(i).contains(point))
            return i;
    return -1;
}

void MPTabBar::setSelectedIndex(int index) {
    _selectedIndex = index;
    // The accessible description follows the selected title. An index past the titles keeps the
    // previous description.
    if (index >= 0 && index < _items.size())
        setAccessibleDescription(_items[index]);
    update();
}

void MPTabBar::didSelectedIndex(int index) {
    // Indexes the strip cannot draw are dropped without reaching the delegate.
    if (index < 0 || index >= tabCount())
        return;
    setSelectedIndex(index);
    if (_delegate)
        _delegate->mpTabBarDidSelectItem(this, index);
}

void MPTabBar::clearSelection() {
    // Leaves the touched index on the selected tab rather than -1, with the glow off.
    _nIndexTouched = _selectedIndex;
    _bSelectedShow = false;
}

void MPTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPixmap glow = kit::picture(QStringLiteral("btn_hight_ligthed.png"));
    for (int i = 0; i < tabCount(); ++i) {
        const QPixmap& picture = i == _selectedIndex ? _arrSelectedImages[i] : _arrNormalImages[i];
        p.drawPixmap(QRect(0, kFirstTabTop + kTabPitch * i, kPictureSize, kPictureSize), picture);
        // The 70-pixel glow starts 5 pixels in and 16 pixels above its picture (44 against
        // kFirstTabTop 60).
        if (i == _nIndexTouched && _bSelectedShow)
            p.drawPixmap(QRect(5, 44 + kTabPitch * i, 70, 70), glow);
    }
    // The dotted focus frame marks the selected tab only while the strip has keyboard focus.
    if (hasFocus() && _selectedIndex >= 0 && _selectedIndex < tabCount()) {
        p.setPen(QPen(QColor(120, 180, 255), 2, Qt::DotLine));
        p.drawRect(QRect(1, kFirstTabTop + kTabPitch * _selectedIndex + 1, kPictureSize - 2, kPictureSize - 2));
    }
}

void MPTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Presses between, beside or below the cells hit no tab and are ignored.
    int index = tabAt(event->position().toPoint());
    if (index < 0)
        return;
    _nIndexTouched = index;
    _bSelectedShow = true;
    update();
}

void MPTabBar::mouseMoveEvent(QMouseEvent* event) {
    if (_nIndexTouched < 0 || _nIndexTouched >= tabCount())
        return;
    // The pressed tab's own cell, enlarged on every side, decides.
    QRect area = tabCell(_nIndexTouched).adjusted(-kPressSlop, -kPressSlop, kPressSlop, kPressSlop);
    bool inside = area.contains(event->position().toPoint());
    // Repaints only when the glow flips. Example: pressing tab 1 (cell y 140 to 219) gives a slop
    // area from y 60 to 299. Dragging to y 320 turns the glow off, and returning to y 250 turns it
    // back on.
    if (inside != _bSelectedShow) {
        _bSelectedShow = inside;
        update();
    }
}

void MPTabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Both values are read before clearSelection wipes them. The tab is selected only if the
    // pointer was still in its area at release.
    int touched = _nIndexTouched;
    bool pressed = _bSelectedShow;
    clearSelection();
    if (touched >= 0 && touched < tabCount() && pressed)
        didSelectedIndex(touched);
    update();
}

void MPTabBar::focusOutEvent(QFocusEvent* event) {
    // A press the window loses (another window, a grab) is cancelled.
    clearSelection();
    update();
    QWidget::focusOutEvent(event);
}

void MPTabBar::keyPressEvent(QKeyEvent* event) {
    const int count = tabCount();
    // With no tabs the modulo below would divide by zero, so the key passes on to QWidget.
    if (count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    // Adding count before the modulo keeps the result positive: Up on tab 0 of 6 gives (0 + 6 - 1)
    // % 6 = 5, the last tab.
    case Qt::Key_Up: didSelectedIndex((_selectedIndex + count - 1) % count); break;
    case Qt::Key_Down: didSelectedIndex((_selectedIndex + 1) % count); break;
    case Qt::Key_Escape:
        clearSelection();
        update();
        break;
    default: QWidget::keyPressEvent(event);
    }
}
