// The player screens' fixture with a private session bus and a client on
// it: calls the player's bus interface, reads its properties, hears its
// signals.
#pragma once

#include "tests/ui/desktop/private_bus.h"
#include "tests/ui/player/player_fixture.h"
#include "ui/desktop/DesktopSession.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusReply>

// Extends PlayerScreenTest with a private bus and a client connection to it. Each test calls
// startSession to create the DesktopSession. The call, property, setProperty and nameOwned helpers
// each send an asynchronous message and run the event loop until the answer arrives, so the
// session in the same process can handle the message meanwhile.
class DesktopTest : public PlayerScreenTest {
protected:
    // Interface names passed as `interface` to call, property and setProperty.
    static constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
    static constexpr const char* kRoot = "org.mpris.MediaPlayer2";

    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        _bus = std::make_unique<PrivateBus>();
        // Without a daemon the test is skipped rather than failed; _client stays null and the test
        // body does not run.
        if (!_bus->running())
            GTEST_SKIP() << "no private session bus: " << _bus->error().toStdString();
        // A connection separate from the session's, so each call crosses the bus as from another
        // peer.
        _client = std::make_unique<QDBusConnection>(_bus->connect());
        ASSERT_TRUE(_client->isConnected());
    }

    void TearDown() override
    {
        // The session holds *_screens and _window, so it is destroyed before the parent tears them
        // down.
        _session.reset();
        PlayerScreenTest::TearDown();
        // The client goes before the bus, because the bus's destructor disconnects every
        // connection it handed out and stops the daemon.
        _client.reset();
        _bus.reset();
    }

    // A session as the application makes it, on the private bus.
    void startSession()
    {
        // The host callbacks only count into _raised, _quits and _offlineOpened, so tests can
        // check what a bus call asked of the application; openMedia is the only one forwarded, to
        // the screens.
        DesktopSession::Host host;
        host.raise = [this] { _raised++; };
        host.quit = [this] { _quits++; };
        host.openMedia = [this](const QString& media) { return _screens->openMedia(media); };
        host.openOfflineLibrary = [this] { _offlineOpened++; };
        // The session gets its own connection from connect(), a peer distinct from _client.
        _session = std::make_unique<DesktopSession>(*_screens, _window.get(), std::move(host), _bus->connect());
    }

    // Calls `method` of the player's object and waits for the answer.
    QDBusMessage call(const char* interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                              QString::fromLatin1(MprisService::kObjectPath),
                                                              QString::fromLatin1(interface), method);
        message.setArguments(args);
        QDBusPendingCall pending = _client->asyncCall(message);
        // The loop runs for up to 10 while the reply is pending.
        PumpUntil([&] { return pending.isFinished(); }, 10);
        // The result may be an error message; callers check its type.
        return pending.reply();
    }

    QVariant property(const char* interface, const QString& name)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                              QString::fromLatin1(MprisService::kObjectPath),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
        // Properties.Get takes the interface name, then the property name.
        message << QString::fromLatin1(interface) << name;
        QDBusPendingCall pending = _client->asyncCall(message);
        PumpUntil([&] { return pending.isFinished(); }, 10);
        const QDBusMessage reply = pending.reply();
        // An error reply or an empty answer yields an invalid QVariant.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get answers with the value wrapped in a D-Bus variant, unwrapped here.
        QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        // A dictionary value, such as a metadata map, arrives still marshalled as a QDBusArgument
        // and is demarshalled into a QVariantMap so tests compare plain maps.
        if (value.canConvert<QDBusArgument>())
            value = QVariant(qdbus_cast<QVariantMap>(value.value<QDBusArgument>()));
        return value;
    }

    void setProperty(const char* interface, const QString& name, const QVariant& value)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                              QString::fromLatin1(MprisService::kObjectPath),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Set"));
        // Set needs the value wrapped in QDBusVariant so it is sent with variant type.
        message << QString::fromLatin1(interface) << name << QVariant::fromValue(QDBusVariant(value));
        QDBusPendingCall pending = _client->asyncCall(message);
        // The reply is not inspected; a refused Set shows only through a later property read.
        PumpUntil([&] { return pending.isFinished(); }, 10);
    }

    bool nameOwned(const QString& name)
    {
        // Asks the bus daemon itself, not the player.
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        message << name;
        QDBusPendingCall pending = _client->asyncCall(message);
        PumpUntil([&] { return pending.isFinished(); }, 10);
        const QDBusMessage reply = pending.reply();
        // An error reply also counts as not owned.
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool();
    }

    // Hears the player's PropertiesChanged and Seeked on the client.
    void listen(BusRecorder& recorder)
    {
        const QString path = QString::fromLatin1(MprisService::kObjectPath);
        // The empty service matches the signal from any sender on the path; the SLOT signatures
        // must match BusRecorder's slots for the connection to succeed.
        ASSERT_TRUE(_client->connect(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("PropertiesChanged"), &recorder,
                                     SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        // Seeked carries the new position as a 64-bit integer.
        ASSERT_TRUE(_client->connect(QString(), path, QString::fromLatin1(kPlayer), QStringLiteral("Seeked"),
                                     &recorder, SLOT(seeked(qlonglong))));
    }

    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<QDBusConnection> _client;
    std::unique_ptr<DesktopSession> _session;
    int _raised = 0;
    int _quits = 0;
    int _offlineOpened = 0;
};
