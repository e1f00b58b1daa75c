/*
 * Acts on media key presses inside one window by filtering every event of the application and
 * passing the keys to a PlayerRemote.
 */
#include "ui/desktop/MediaKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

MediaKeys::MediaKeys(PlayerScreens& screens, QWidget* window, QObject* parent)
    : QObject(parent), _remote(screens), _window(window)
{
    // Installed on the application rather than the window, so presses reach this filter whichever
    // child widget has the focus; eventFilter narrows them to the window.
    qApp->installEventFilter(this);
}

MediaKeys::~MediaKeys()
{
    qApp->removeEventFilter(this);
}

bool MediaKeys::isMediaKey(int key)
{
    switch (key) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaStop:
    case Qt::Key_MediaNext:
    case Qt::Key_MediaPrevious: return true;
    default: return false;
    }
}

bool MediaKeys::handleKey(int key)
{
    switch (key) {
    // The keyboard's one play key toggles, as the desktop's does.
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: _remote.playPause(); return true;
    case Qt::Key_MediaPause: _remote.pause(); return true;
    case Qt::Key_MediaStop: _remote.stop(); return true;
    case Qt::Key_MediaNext: _remote.next(); return true;
    case Qt::Key_MediaPrevious: _remote.previous(); return true;
    default: return false;
    }
}

bool MediaKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !_window || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The window itself or any widget below it; presses in other top-level windows pass through
    // untouched.
    if (widget != _window && !_window->isAncestorOf(widget))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key held down acts once: a repeated next would skip the whole list.
    if (key->isAutoRepeat())
        return isMediaKey(key->key());
    return handleKey(key->key());
}
