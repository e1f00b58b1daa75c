/*
 * Builds and paints one square channel button: a name label, a second text line used only for tag
 * 34, and a corner mark picture shown only while marked. Painting reads the marked, editable and
 * focus state on each paint, so setEditable alone changes nothing until the next repaint.
 * setChannelTag must come before showChannelView, because the tag picks the label layout and the
 * accessible name. A left release inside the button, or Return, Enter or Space, calls the tap
 * handler when one is set.
 */
#include "ui/browse/channels/ChannelButtonView.h"

#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

// The name label first covers the whole square. showChannelView narrows it only for tag 34. The
// second line and the mark start hidden.
ChannelButtonView::ChannelButtonView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    resize(kSize, kSize);
    _channelNameLabel = new QLabel(this);
    _channelNameLabel->setFont(kit::font(24, true));
    _channelNameLabel->setAlignment(Qt::AlignCenter);
    _channelNameLabel->setGeometry(0, 0, kSize, kSize);
    _channelColumnLabel = new QLabel(this);
    _channelColumnLabel->setFont(kit::font(15));
    _channelColumnLabel->setAlignment(Qt::AlignCenter);
    _channelColumnLabel->hide();
    _channelClickPlusBtn = new QLabel(this);
    _channelClickPlusBtn->setObjectName(QStringLiteral("channelClickPlusBtn"));
    _channelClickPlusBtn->setPixmap(kit::picture(QStringLiteral("channel_mark")));
    // The mark sits in the top-right corner. With kSize 129 its left edge is at 95, so the 28 px
    // square leaves a 6 px margin above and to the right.
    _channelClickPlusBtn->setGeometry(kSize - 34, 6, 28, 28);
    _channelClickPlusBtn->setScaledContents(true);
    _channelClickPlusBtn->hide();
    // Sets the unmarked text colours and the empty accessible description from the start, so a
    // button that is never marked still matches setMarked(false).
    setMarked(false);
}

// Tag 34 puts the name in a 30 px band at y 41, with the second line at y 74. Every other tag
// keeps the full-square label. The object name carries the tag, for example channelButton_7.
void ChannelButtonView::showChannelView(const QString& name) {
    if (_channelTag == 34) {
        _channelNameLabel->setText(QStringLiteral("明星"));
        _channelNameLabel->setGeometry(0, 41, kSize, 30);
        _channelColumnLabel->setText(QStringLiteral("Re do ruduz"));
        _channelColumnLabel->setGeometry(0, 74, kSize, 22);
        _channelColumnLabel->show();
    } else {
        _channelNameLabel->setText(name);
    }
    kit::nameWidget(this, QStringLiteral("channelButton_%1").arg(_channelTag),
                    _channelTag == 34 ? QStringLiteral("明星Re do ruduz") : name);
    update();
}

QString ChannelButtonView::nameText() const { return _channelNameLabel->text(); }

// Both labels are restyled, including the hidden second line, so showing that line later keeps the
// right colour.
void ChannelButtonView::setMarked(bool marked) {
    _marked = marked;
    _channelClickPlusBtn->setVisible(marked);
    const QString colour = marked ? QStringLiteral("white") : QStringLiteral("#5a3a1e");
    _channelNameLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    _channelColumnLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    setAccessibleDescription(marked ? QStringLiteral("已添加") : QString());
    update();
}

void ChannelButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame is inset by 2 px so the 2 px pen stays inside the widget. The focus ring is drawn
    // at a 1 px inset, outside the frame.
    const QRectF frame = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (_marked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xff, 0x8c, 0x1a));
        painter.drawRoundedRect(frame, 10, 10);
    } else {
        // Edit mode draws a dashed frame on a light ground, browsing a solid one on white.
        painter.setBrush(_editable ? QColor(0xf6, 0xf1, 0xe8) : QColor(Qt::white));
        QPen pen(QColor(0xc8, 0xb4, 0x9a), 2, _editable ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.drawRoundedRect(frame, 10, 10);
    }
    // The ring is drawn after the frame so it lies on top. Its radius of 11 follows the rectangle
    // that is 1 px larger.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x5a, 0x3a, 0x1e), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
}

void ChannelButtonView::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the button's rectangle is dropped, so dragging off the button cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _tapped)
        _tapped(this);
}

void ChannelButtonView::keyPressEvent(QKeyEvent* event) {
    // When no handler is set, these keys go on to QWidget like any other key, so a parent can
    // still receive them.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _tapped) {
        _tapped(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Focus changes only trigger a repaint, so that paintEvent adds or removes the ring.
void ChannelButtonView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ChannelButtonView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
