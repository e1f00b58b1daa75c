/*
 * Positions and animates a PanelView by kind. restingFrame and offscreenFrame work out where the
 * content box rests and where it slides from or to, using the host's size and the screen size
 * taken at construction. Showing and dismissing wrap the base class's unanimated versions in a
 * geometry animation. Every dismissal ends in finishDismissing, which has the lists left in the
 * window ask again for their pending pages.
 */
#include "ui/shell/PopoverView.h"

#include "ui/browse/lists/VideoListScreen.h"
#include "ui/kit/ViewController.h"

#include <QPointer>
#include <QPropertyAnimation>

PopoverView::PopoverView(ViewController* screen, QWidget* host, Kind kind)
    : PanelView(screen, host), _kind(kind), _screenSize(screen ? screen->size() : QSize(640, 724)) {
    // Only the detail panel ignores outside clicks.
    setClosesOnOutsideClick(kind != DetailPanel);
}

QWidget* PopoverView::content() const { return contentView(); }

QRect PopoverView::restingFrame() const {
    const int hostWidth = parentWidget() ? parentWidget()->width() : 1024;
    switch (_kind) {
    case DetailPanel: return QRect(QPoint(10, 10), _screenSize);
    case ListPanel:
    case OtherPanel: break;
    }
    // List and other panels rest 12 from the right edge: on a 1024-wide host, a 640-wide screen
    // gets x = 1024 - 12 - 640 = 372.
    return QRect(QPoint(hostWidth - 12 - _screenSize.width(), 12), _screenSize);
}

QRect PopoverView::offscreenFrame() const {
    const int hostWidth = parentWidget() ? parentWidget()->width() : 1024;
    const int hostHeight = parentWidget() ? parentWidget()->height() : 768;
    switch (_kind) {
    case ListPanel: return QRect(QPoint(hostWidth, 12), _screenSize);
    case DetailPanel: return QRect(QPoint(hostWidth, 10), _screenSize);
    case OtherPanel: break;
    }
    // Other panels start at x 64 with their top 44 above the host's bottom edge.
    return QRect(QPoint(64, hostHeight - 44), _screenSize);
}

void PopoverView::showAnimated(bool animated) {
    // The base shows the panel unanimated; the slide below takes the place of its animation.
    PanelView::showAnimated(false);
    QWidget* box = content();
    if (ViewController* screen = viewController())
        screen->resize(_screenSize);
    if (!box)
        return;
    if (!animated) {
        box->setGeometry(restingFrame());
        return;
    }
    box->setGeometry(offscreenFrame());
    auto* slide = new QPropertyAnimation(box, "geometry", this);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setEndValue(restingFrame());
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopoverView::dismissAnimated(bool animated) {
    // _sliding stops a second dismissal from starting while the first slide runs.
    if (isDismissed() || _sliding)
        return;
    QWidget* box = content();
    if (!animated || !box || !isVisible()) {
        finishDismissing();
        return;
    }
    _sliding = true;
    QRect away = offscreenFrame();
    // The list panel slides toward 12 short of the right edge instead of fully past it.
    if (_kind == ListPanel)
        away.moveLeft(parentWidget() ? parentWidget()->width() - 12 : 1012);
    auto* slide = new QPropertyAnimation(box, "geometry", this);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setEndValue(away);
    // The guard makes the finished handler do nothing if the panel has been deleted in the
    // meantime.
    QPointer<PopoverView> self = this;
    connect(slide, &QPropertyAnimation::finished, this, [self] {
        if (!self)
            return;
        self->_sliding = false;
        self->finishDismissing();
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopoverView::finishDismissing() {
    // The host is read before the base dismissal and held in a QPointer, so a host gone by then is
    // skipped.
    QPointer<QWidget> host = parentWidget();
    PanelView::dismissAnimated(false);
    // Closing a panel usually cancelled every queued request: the lists
    // left on screen ask again for pages they were still waiting for.
    if (host)
        VideoListScreen::askAgainForPendingPages(host->window());
}
