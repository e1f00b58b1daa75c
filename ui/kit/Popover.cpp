#include "ui/kit/Popover.h"

#include <QVBoxLayout>

Popover::Popover(QWidget* content, QWidget* parent) : QFrame(parent, Qt::Popup), _content(content) {
    setObjectName(QStringLiteral("popover"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#popover { background: #fafafa; border: 1px solid #8c8c8c; border-radius: 6px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(content);
}

void Popover::showUnder(QWidget* anchor) {
    adjustSize();
    QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height()));
    if (QWidget* window = anchor->window()) {
        QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
        below.setX(qBound(bounds.left(), below.x(), qMax(bounds.left(), bounds.right() - width())));
        // Where it does not fit under the anchor (a button at the window's
        // foot) it opens over it instead, so none of it lies off the window.
        if (below.y() + height() > bounds.bottom() + 1)
            below.setY(qMax(bounds.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - height()));
    }
    move(below);
    show();
    _content->setFocus();
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    Q_EMIT closed();
}
