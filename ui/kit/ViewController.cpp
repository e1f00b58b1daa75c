/*
 * Gives every screen empty appearance and rotation hooks to override. It keeps the title as the
 * widget's accessible name and owns at most one waiting indicator, created on request and switched
 * on and off by showWaitingView.
 */
#include "ui/kit/ViewController.h"

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}
void ViewController::willAnimateRotationToInterfaceOrientation(int, double) {}

void ViewController::setTitle(const QString& title) {
    _title = title;
    setAccessibleName(title);
}

// A second call keeps the first indicator and its place. The centre is in this widget's
// coordinates, so a centre of (200, 150) puts the 80-point indicator's corner at (160, 110).
void ViewController::createWaitingView(QPoint centre, WaitingView::Style style) {
    if (_waitingView)
        return;
    _waitingView = new WaitingView(style, this);
    _waitingView->move(centre.x() - WaitingView::kSize / 2, centre.y() - WaitingView::kSize / 2);
}

void ViewController::showWaitingView(bool show) {
    if (!_waitingView)
        return;
    if (show) {
        _waitingView->startAnimating();
        _waitingView->raise();
    } else {
        _waitingView->stopAnimating();
        _waitingView->lower();
    }
}

// _waitingView is a QPointer, so it reads null once the indicator is deleted, and these checks
// then report no indicator.
bool ViewController::isWaiting() const { return _waitingView && _waitingView->isAnimating(); }

WaitingView* ViewController::getWaitingView() const { return _waitingView; }
