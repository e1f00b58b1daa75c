// What makes the player a citizen of the Linux desktop, for the whole run:
// the media keys on the window, the player's presence on the session bus
// (an MprisService from the first player shown until a moment after the
// last one closed, so the desktop's controls come and go with it, but do
// not flicker while a play list moves on) and the notification of each
// finished download; files and addresses opened from the window (keys, file
// and address dialogs, drops; a subtitle file dropped on a playing video
// shows with it). Without a session bus only the window's own
// keys and drops work.
// GUI thread only; destroy it before the player screens.
#pragma once

#include "ui/desktop/MprisService.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <functional>

class DownloadNotifier;
class MediaKeys;
class OpenMediaActions;
class QTimer;
class QWidget;

class DesktopSession : public QObject {
    Q_OBJECT
public:
    // How long the bus keeps the player after the last one closed.
    static constexpr int kLingerMs = 1500;

    struct Host {
        std::function<void()> raise;
        std::function<void()> quit;
        std::function<bool(const QString& fileOrUrl)> openMedia;
        std::function<void()> openOfflineLibrary;
    };

    // The user's session bus when the environment names one and it answers;
    // otherwise a connection that is not connected.
    static QDBusConnection sessionBus();

    DesktopSession(PlayerScreens& screens, QWidget* window, Host host, QDBusConnection bus = sessionBus(),
                   QObject* parent = nullptr);
    ~DesktopSession() override;

    // The player's bus object while there is one (tests).
    MprisService* mpris() const { return _mpris; }
    MediaKeys* mediaKeys() const { return _keys; }
    DownloadNotifier* downloadNotifier() const { return _notifier; }
    OpenMediaActions* openMediaActions() const { return _open; }

private:
    void playerShown();
    void playerGone();

    PlayerScreens& _screens;
    Host _host;
    QDBusConnection _bus;
    QPointer<MprisService> _mpris;
    MediaKeys* _keys;
    DownloadNotifier* _notifier;
    OpenMediaActions* _open;
    QTimer* _linger;
};
