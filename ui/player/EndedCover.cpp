/*
 * Covers a frame with a still picture and a centred replay button. The constructor sizes the cover
 * to the frame's rect, then shows and raises it above its siblings. paintEvent letterboxes the
 * picture on a dark fill and dims all of it, and both the button's click and Space, Return or
 * Enter emit replayRequested. in() finds a cover among the frame's direct children, so a caller
 * can look for an existing one first.
 */
#include "ui/player/EndedCover.h"

#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

EndedCover::EndedCover(const QImage& lastPicture, QWidget* frame) : QWidget(frame), _picture(lastPicture)
{
    setObjectName(QStringLiteral("endedCover"));
    // Strong focus lets the cover take the keys keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);
    _replay = new QPushButton(QStringLiteral("重新播放"), this);
    _replay->setObjectName(QStringLiteral("replayButton"));
    _replay->setAccessibleName(QStringLiteral("重新播放"));
    _replay->setFont(kit::font(16));
    _replay->setCursor(Qt::PointingHandCursor);
    _replay->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(0, 0, 0, 150);"
                                          " border: 2px solid white; border-radius: 22px; padding: 0 22px; }"
                                          "QPushButton:hover, QPushButton:focus { background: rgba(255, 255, 255, 60); }"));
    _replay->resize(150, 44);
    connect(_replay, &QPushButton::clicked, this, &EndedCover::replayRequested);
    // A null frame leaves the cover with an empty geometry.
    setGeometry(frame ? frame->rect() : QRect());
    show();
    raise();
}

EndedCover* EndedCover::in(QWidget* frame)
{
    return frame ? frame->findChild<EndedCover*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void EndedCover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x1d, 0x1a, 0x17));
    if (!_picture.isNull()) {
        // Kept in proportion: a 1920x1080 picture in an 800x600 cover draws at 800x450, 75 px from
        // the top.
        QSize size = _picture.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, _picture);
    }
    // The dimming covers the letterbox bars as well as the picture.
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

void EndedCover::resizeEvent(QResizeEvent*)
{
    // Centred: in an 800x600 cover the 150x44 button sits at 325, 278.
    _replay->move((width() - _replay->width()) / 2, (height() - _replay->height()) / 2);
}

void EndedCover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit replayRequested();
        return;
    }
    // Other keys go to the base class, which passes unhandled ones to the parent.
    QWidget::keyPressEvent(event);
}
