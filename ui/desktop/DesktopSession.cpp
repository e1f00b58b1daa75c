/*
 * Owns the media keys, the download notifier and the open-media actions, and keeps an MprisService
 * on the bus while a player exists. playerShown creates the service when a player appears and the
 * bus is connected, and it stops any pending linger. playerGone starts the single-shot linger
 * timer. When the timer fires, the service is deleted only if no player exists by then. The
 * destructor deletes whatever service remains.
 */
#include "ui/desktop/DesktopSession.h"

#include "ui/desktop/DownloadNotifier.h"
#include "ui/desktop/MediaKeys.h"
#include "ui/desktop/OpenMediaActions.h"
#include "ui/player/KavoMovieViewController.h"
#include "ui/player/PlayerScreens.h"

#include <QTimer>

QDBusConnection DesktopSession::sessionBus()
{
    // No address: asking Qt would try to start a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection(QStringLiteral("vexavideo-no-bus"));
    return QDBusConnection::sessionBus();
}

DesktopSession::DesktopSession(PlayerScreens& screens, QWidget* window, Host host, QDBusConnection bus,
                               QObject* parent)
    : QObject(parent), _screens(screens), _host(std::move(host)), _bus(std::move(bus)),
      _keys(new MediaKeys(screens, window, this)),
      _notifier(new DownloadNotifier(_bus, _host.openOfflineLibrary, this)),
      _open(new OpenMediaActions(window, _host.openMedia, this)), _linger(new QTimer(this))
{
    // A subtitle file dropped on the window goes to the video playing.
    _open->setLoadSubtitle([this](const QString& path) {
        KavoMovieViewController* player = _screens.player();
        // With no player, or a closed one, the drop is reported as not loaded.
        return player && !player->isClosed() && player->loadSubtitleFile(path);
    });
    _linger->setSingleShot(true);
    _linger->setInterval(kLingerMs);
    connect(_linger, &QTimer::timeout, this, [this] {
        // The player is checked again at timeout, so a service is kept if a player exists by then.
        if (!_screens.player())
            delete _mpris.data();
    });
    connect(&_screens, &PlayerScreens::playerCreated, this, [this] { playerShown(); });
    if (_screens.player())
        playerShown();
}

DesktopSession::~DesktopSession()
{
    // delete on a null QPointer's data does nothing, so this also works after the linger has
    // already removed the service.
    delete _mpris.data();
}

void DesktopSession::playerShown()
{
    _linger->stop();
    // This keeps at most one service, and without a connected bus no service is made.
    if (_mpris || !_bus.isConnected())
        return;
    MprisService::Host host;
    host.raise = _host.raise;
    host.quit = _host.quit;
    host.openMedia = _host.openMedia;
    _mpris = new MprisService(_screens, _bus, std::move(host), this);
    connect(_mpris, &MprisService::playerGone, this, [this] { playerGone(); });
}

void DesktopSession::playerGone()
{
    _linger->start();
}
