/*
 * A square navigation entry of kSize, painted as a rounded box that turns orange when highlighted
 * and gets a thicker ring while focused. It holds a channel type and shows either a name over a
 * column line or a single name centred in the cell. Taps, meaning a left release inside it or
 * Return, Enter or Space, go to the handler its owner sets. Up and Down move focus between sibling
 * entries ordered by height and scroll the enclosing scroll area to the new one.
 */
#include "ui/browse/firstpage/NaviCellView.h"

#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

NaviCellView::NaviCellView(QWidget* parent) : QWidget(parent) {
    // Strong focus lets both Tab and a click focus the entry, which the key handling and focus
    // ring rely on.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    resize(kSize, kSize);
    _nameLabel = new QLabel(this);
    _nameLabel->setFont(kit::font(20, true));
    _nameLabel->setAlignment(Qt::AlignCenter);
    _columnLabel = new QLabel(this);
    _columnLabel->setFont(kit::font(16));
    _columnLabel->setAlignment(Qt::AlignCenter);
    _columnLabel->hide();
    applyColours();
}

void NaviCellView::showEntry(int channelType, const QString& name, const QString& column) {
    _channelType = channelType;
    _nameLabel->setText(name);
    // Two-line layout: the name at y 22, the column text at y 52.
    _nameLabel->setGeometry(0, 22, kSize, 26);
    _columnLabel->setText(column);
    _columnLabel->setGeometry(0, 52, kSize, 22);
    _columnLabel->show();
    kit::nameWidget(this, QStringLiteral("naviCell_%1").arg(channelType), column);
}

void NaviCellView::showChannelAdd(int channelType, const QString& channelName) {
    _channelType = channelType;
    // Type 34 gets a fixed two-line label with a smaller column font; any other channel shows its
    // name centred over the whole cell with the column hidden.
    if (channelType == 34) {
        _nameLabel->setText(QStringLiteral("明星"));
        _nameLabel->setGeometry(0, 22, kSize, 26);
        _columnLabel->setText(QStringLiteral("Re do ruduz"));
        _columnLabel->setFont(kit::font(13));
        _columnLabel->setGeometry(0, 52, kSize, 22);
        _columnLabel->show();
    } else {
        _nameLabel->setText(channelName);
        _nameLabel->setGeometry(0, 0, kSize, kSize);
        _columnLabel->hide();
    }
    kit::nameWidget(this, QStringLiteral("naviCell_%1").arg(channelType),
                    channelType == 34 ? QStringLiteral("明星Re do ruduz") : channelName);
}

QString NaviCellView::nameText() const { return _nameLabel->text(); }
// A hidden column reads as empty, so text left over from a previous layout is not reported.
QString NaviCellView::columnText() const { return _columnLabel->isHidden() ? QString() : _columnLabel->text(); }

void NaviCellView::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    setAccessibleDescription(highlighted ? QStringLiteral("已选") : QString());
    applyColours();
    update();
}

void NaviCellView::applyColours() {
    // Highlighted, both labels are white; otherwise the name is dark brown and the column a
    // lighter brown.
    const QString colour = _highlighted ? QStringLiteral("white") : QStringLiteral("#5a3a1e");
    _nameLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    _columnLabel->setStyleSheet(QStringLiteral("color: %1;").arg(_highlighted ? colour : QStringLiteral("#8a6a4e")));
}

void NaviCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(hasFocus() ? QPen(QColor(0xe8, 0x74, 0x0c), 2) : QPen(QColor(0xd8, 0xcc, 0xbc), 1));
    painter.setBrush(_highlighted ? QColor(0xff, 0x8c, 0x1a) : QColor(0xfb, 0xf7, 0xf0));
    // Inset by one pixel so the pen, up to 2 px wide, is not clipped at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void NaviCellView::mouseReleaseEvent(QMouseEvent* event) {
    // The release must land inside the cell, so pressing and then dragging off does not count as a
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _tapped)
        _tapped(this);
}

void NaviCellView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _tapped) {
        _tapped(this);
        return;
    }
    // A parent is required because the sibling entries are looked up in it.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && parentWidget()) {
        moveFocusAlongColumn(event->key() == Qt::Key_Down);
        return;
    }
    QWidget::keyPressEvent(event);
}

void NaviCellView::moveFocusAlongColumn(bool down) {
    // The column's entries top to bottom; past either end the keys go on to
    // the next control, as Tab would.
    QList<NaviCellView*> column = parentWidget()->findChildren<NaviCellView*>(QString(), Qt::FindDirectChildrenOnly);
    // Sorted by y because the order of children need not match the order on screen.
    std::sort(column.begin(), column.end(), [](NaviCellView* a, NaviCellView* b) { return a->y() < b->y(); });
    const int next = int(column.indexOf(this)) + (down ? 1 : -1);
    if (next < 0 || next >= column.size()) {
        // Past the first or last entry, focus moves as Tab or Shift+Tab would.
        focusNextPrevChild(down);
        return;
    }
    NaviCellView* target = column[next];
    target->setFocus(Qt::TabFocusReason);
    // Scrolls the nearest enclosing scroll area, not the entry's direct parent, so the newly
    // focused entry comes into view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(target, 0, 0);
            break;
        }
}

void NaviCellView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the focus ring is drawn or removed.
    update();
}

void NaviCellView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
