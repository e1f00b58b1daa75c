/*
 * Starts a dbus-daemon from a configuration written into a temporary folder, reads the address it
 * prints, and hands out uniquely named connections to it. On destruction those connections are
 * dropped and then the daemon is stopped. BusRecorder keeps the player interface's property
 * changes, with nested maps demarshalled, and the Seeked positions. FakeNotificationServer exports
 * its slots as the notification service, records each Notify and emits ActionInvoked on request.
 */
#include "tests/ui/desktop/private_bus.h"

#include <QDBusMetaType>
#include <QDBusArgument>

#include <fstream>

PrivateBus::PrivateBus() : _dir(std::make_unique<TempDir>())
{
    const std::string config = _dir->file("bus.conf");
    // Session-type bus listening on a unix socket in the temporary folder, EXTERNAL
    // authentication, and a policy that allows sending anywhere, owning any name and
    // eavesdropping.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type>"
                             "<listen>unix:dir="
                          << _dir->path()
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // --nofork keeps the daemon a child that QProcess can stop; --print-address=1 writes its
    // address to standard output.
    _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + QString::fromStdString(config),
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // On failure _address stays empty, so running() reports false.
    if (!_daemon.waitForStarted(10000)) {
        _error = QStringLiteral("dbus-daemon did not start: ") + _daemon.errorString();
        return;
    }
    QByteArray line;
    // Reads until a whole line has arrived, waiting up to 10 s each time; a daemon that prints
    // nothing ends the loop with an empty line.
    while (!line.endsWith('\n') && _daemon.waitForReadyRead(10000))
        line += _daemon.readLine();
    _address = QString::fromUtf8(line.trimmed());
    // An empty address leaves running() false, with the daemon's standard error in the message.
    if (_address.isEmpty())
        _error = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(_daemon.readAllStandardError());
}

PrivateBus::~PrivateBus()
{
    // Connections are dropped before the daemon is stopped.
    for (const QString& name : _connections)
        QDBusConnection::disconnectFromBus(name);
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.terminate();
        // A polite terminate first, then a kill if the daemon has not exited within 5 s.
        if (!_daemon.waitForFinished(5000)) {
            _daemon.kill();
            _daemon.waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateBus::connect()
{
    // The counter is static, shared by every PrivateBus in the process, so names never repeat;
    // connectToBus returns the existing connection for a name already in use, so a fresh name is
    // what makes each call a new peer.
    static int serial = 0;
    const QString name = QStringLiteral("private-bus-%1").arg(++serial);
    _connections << name;
    return QDBusConnection::connectToBus(_address, name);
}

QVariant BusRecorder::lastChange(const QString& property) const
{
    // Searches from the newest change back, so the latest value of `property` wins.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        if (it->contains(property))
            return it->value(property);
    return {};
}

void BusRecorder::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // Changes on the root interface are ignored.
    if (interface != QLatin1String("org.mpris.MediaPlayer2.Player"))
        return;
    QVariantMap plain = changed;
    // A nested dictionary (the metadata) comes still marshalled.
    for (auto it = plain.begin(); it != plain.end(); ++it)
        if (it->canConvert<QDBusArgument>())
            *it = qdbus_cast<QVariantMap>(it->value<QDBusArgument>());
    // The invalidated list is dropped; only changed values are kept.
    changes << plain;
}

void BusRecorder::seeked(qlonglong position)
{
    seeks << position;
}

bool FakeNotificationServer::registerOn(QDBusConnection bus)
{
    _bus = bus;
    // Both the object and the well-known name must register for a true result; the object is in
    // place before the name appears.
    return _bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                               QDBusConnection::ExportAllSlots) &&
           _bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void FakeNotificationServer::invokeAction(uint id, const QString& action)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    _bus.send(signal);
}

uint FakeNotificationServer::Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints, int)
{
    Shown s;
    // Ids start at 1 and increase with each call; replacesId and the timeout are ignored, so every
    // Notify gets a new id.
    s.id = _nextId++;
    s.appName = appName;
    s.icon = icon;
    s.summary = summary;
    s.body = body;
    s.actions = actions;
    s.hints = hints;
    shown << s;
    return s.id;
}
