/*
 * Holds off the session's screensaver through asynchronous calls to the freedesktop screensaver
 * service. setInhibited records the wish in _wanted, then either sends UnInhibit with the held
 * cookie or starts a single Inhibit call, with _pending keeping repeated requests from sending
 * another. The reply handler stores the cookie, and if the wish turned false meanwhile it releases
 * the cookie at once. The destructor releases any cookie still held.
 */
#include "ui/player/ScreenSaverInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const char* const SERVICE = "org.freedesktop.ScreenSaver";
const char* const PATH = "/org/freedesktop/ScreenSaver";
const char* const INTERFACE = "org.freedesktop.ScreenSaver";

bool busAvailable()
{
    // An unset variable means there is no session bus, so no connection is tried.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    return QDBusConnection::sessionBus().isConnected();
}
}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject* parent) : QObject(parent) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    setInhibited(false);
}

void ScreenSaverInhibitor::setInhibited(bool inhibited)
{
    // Recorded even when no bus is present, so inhibited() still reports the wish.
    _wanted = inhibited;
    if (!busAvailable())
        return;
    if (!inhibited) {
        if (_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("UnInhibit"));
            call << _cookie;
            QDBusConnection::sessionBus().asyncCall(call);
            _cookie = 0;
        }
        return;
    }
    // A cookie already held or a call under way means the screensaver is, or soon will be, held; a
    // second Inhibit would leave an extra cookie behind.
    if (_cookie || _pending)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Inhibit"));
    call << QStringLiteral("vexavideo") << QStringLiteral("正在播放视频");
    _pending = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        _pending = false;
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        _cookie = reply.value();
        if (!_wanted)
            setInhibited(false);  // playback ended while the call was under way
    });
}
