// A session bus of the test's own: a dbus-daemon on a socket in a temporary
// folder, stopped with the fixture, so the tests never touch the user's bus
// and run where there is none. Also the peers the desktop code talks to on
// it: a recorder of the player's signals and a small notification server.
#pragma once

#include "tests/support/temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when no dbus-daemon could be started (its message in error()).
    bool running() const { return !_address.isEmpty(); }
    const QString& error() const { return _error; }
    const QString& address() const { return _address; }
    // A new connection of its own to the bus (each a different peer).
    QDBusConnection connect();

private:
    std::unique_ptr<TempDir> _dir;
    QProcess _daemon;
    QString _address;
    QString _error;
    QStringList _connections;
};

// Remembers what the player told the bus.
class BusRecorder : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;   // the player interface's PropertiesChanged
    QList<qlonglong> seeks;       // Seeked positions, microseconds

    // The last value of `property` among the changes, or an invalid one.
    QVariant lastChange(const QString& property) const;

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void seeked(qlonglong position);
};

// The desktop's notification service, as far as a finished download needs it.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString appName, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;

    // Registers under the service's name on `bus`.
    bool registerOn(QDBusConnection bus);
    // The user picked `action` of notification `id`.
    void invokeAction(uint id, const QString& action);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    QDBusConnection _bus{QString()};
    uint _nextId = 1;
};
