/*
 * Hosts a screen in a 640-wide box that slides between a frame just past the host's right edge and
 * one flush with it, over a translucent cover filling the host. showAnimated() and
 * dismissAnimated() make the screen's appear and disappear calls around the slide. _dismissed lets
 * a close happen once until the next show. The running slide is remembered so a close can stop it,
 * and finishDismiss() hides the panel before calling the delegate.
 */
#include "ui/kit/PanelView.h"

#include "ui/kit/Kit.h"
#include "ui/kit/ViewController.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace {
constexpr int kPanelWidth = 640;
}

PanelView::PanelView(ViewController* screen, QWidget* host) : QWidget(host), _screen(screen), _content(new QWidget(this)) {
    kit::nameWidget(this, QStringLiteral("panelView"), screen ? screen->title() : QString());
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("PanelView { background: rgba(0, 0, 0, 60); }"));
    _content->setObjectName(QStringLiteral("panelContent"));
    _content->setAttribute(Qt::WA_StyledBackground);
    _content->setStyleSheet(QStringLiteral("#panelContent { background: #f2f2f2; border-left: 1px solid #777; }"));
    if (screen) {
        screen->setParent(_content);
        screen->move(0, 0);
    }
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

PanelView::~PanelView() = default;

// For a 1024-wide host the shown box starts at x 384 and the hidden one at x 1024.
QRect PanelView::shownFrame() const { return QRect(width() - kPanelWidth, 0, kPanelWidth, height()); }
QRect PanelView::hiddenFrame() const { return QRect(width(), 0, kPanelWidth, height()); }

void PanelView::showAnimated(bool animated) {
    if (QWidget* host = parentWidget())
        setGeometry(host->rect());
    // Sized first, so the screen already has its final size when viewWillAppear runs.
    if (_screen)
        _screen->resize(kPanelWidth, height());
    _dismissed = false;
    show();
    raise();
    setFocus();
    if (_screen)
        _screen->viewWillAppear(animated);
    if (!animated) {
        _content->setGeometry(shownFrame());
        if (_screen)
            _screen->viewDidAppear(false);
        return;
    }
    auto* slide = new QPropertyAnimation(_content, "geometry", this);
    slide->setDuration(kSlideMs);
    slide->setStartValue(hiddenFrame());
    slide->setEndValue(shownFrame());
    connect(slide, &QPropertyAnimation::finished, this, [this] {
        if (_screen)
            _screen->viewDidAppear(true);
    });
    _slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PanelView::dismissAnimated(bool animated) {
    if (_dismissed)
        return;
    _dismissed = true;
    // A slide-in that is still running stops here, and the slide-out below starts from wherever
    // the box has reached.
    if (_slide)
        _slide->stop();
    if (_screen)
        _screen->viewWillDisappear(animated);
    // A panel that is not visible closes at once, since there is no slide to watch.
    if (!animated || !isVisible()) {
        finishDismiss();
        return;
    }
    auto* slide = new QPropertyAnimation(_content, "geometry", this);
    slide->setDuration(kSlideMs);
    slide->setStartValue(_content->geometry());
    slide->setEndValue(hiddenFrame());
    connect(slide, &QPropertyAnimation::finished, this, &PanelView::finishDismiss);
    _slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PanelView::finishDismiss() {
    hide();
    if (_screen)
        _screen->viewDidDisappear(false);
    if (_delegate)
        _delegate(this);
}

void PanelView::setPanelHidden(bool hidden) {
    if (_dismissed)
        return;
    // After a close this does nothing, so a closed panel cannot be made visible again.
    setVisible(!hidden);
}

void PanelView::mousePressEvent(QMouseEvent* event) {
    // A click on the dimmed area outside the content closes the panel.
    if (_closesOnOutsideClick && !_content->geometry().contains(event->position().toPoint()))
        dismissAnimated(true);
}

void PanelView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismissAnimated(true);
        return;
    }
    QWidget::keyPressEvent(event);
}
