// The keyboard's media keys (play, pause, stop, next, previous) pressed while
// the application's window has the focus. The desktop usually takes these
// keys for itself and tells the player over the session bus; where it does
// not (no bus, a bare window manager) they reach the window and act here,
// alike. Installed on the application, it looks only at key presses of
// widgets inside `window`. GUI thread only.
#pragma once

#include "ui/desktop/PlayerRemote.h"

#include <QObject>
#include <QPointer>

class QWidget;

class MediaKeys : public QObject {
    Q_OBJECT
public:
    MediaKeys(PlayerScreens& screens, QWidget* window, QObject* parent = nullptr);
    ~MediaKeys() override;

    static bool isMediaKey(int key);
    // Acts on `key`; false when it is no media key.
    bool handleKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlayerRemote _remote;
    QPointer<QWidget> _window;
};
