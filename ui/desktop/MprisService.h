// The player on the session bus under org.mpris.MediaPlayer2.vexavideo, so
// the desktop's media controls and media keys reach it. One object while a
// player exists (DesktopSession makes it and drops it): it takes the name
// when made and gives it back when destroyed; a second running copy of the
// application takes an instance name instead. Without a connected bus it
// registers nothing and does nothing.
//
// Clients read properties when they like; the changes they are told of
// (status, track, volume, what can be done) and jumps of the position
// (Seeked) come from a look at the player every kWatchIntervalMs, so the
// player screens need no hooks for it. GUI thread only; no call waits for
// the bus.
#pragma once

#include "ui/desktop/PlayerRemote.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class MprisPlayerAdaptor;
class QTimer;

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.vexavideo";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr int kWatchIntervalMs = 250;
    // A position this far from where playing on would have led counts as a seek.
    static constexpr double kSeekToleranceSeconds = 1.0;

    // What the application's interface asks of the application.
    struct Host {
        std::function<void()> raise;
        std::function<void()> quit;
        std::function<bool(const QString& fileOrUrl)> openMedia;
    };

    MprisService(PlayerScreens& screens, QDBusConnection bus, Host host, QObject* parent = nullptr);
    ~MprisService() override;

    // The name owned on the bus once the bus granted it, else empty.
    QString serviceName() const { return _ownedName; }
    bool isRegistered() const { return _registered; }

    PlayerRemote& remote() { return _remote; }
    const PlayerRemote& remote() const { return _remote; }
    const Host& host() const { return _host; }

    // The track now playing: a path of our own per video shown.
    QDBusObjectPath trackId() const;
    QVariantMap metadata() const;
    // The player's state now, in the interface's terms.
    QString playbackStatus() const;
    // Seeks the player (seconds) and tells the bus where it went.
    void seekAndTell(double seconds);

    // Looks at the player now (the timer does it on its own).
    void watch();

signals:
    // The watch found no player any more.
    void playerGone();

private:
    struct Snapshot {
        QString status;
        QVariantMap metadata;
        double volume = 0;
        bool canGoNext = false;
        bool canGoPrevious = false;
        bool canPlay = false;
        bool canSeek = false;
    };
    Snapshot snapshot() const;
    // Notes another player or record on screen. Also when a client reads
    // the track between two looks: it must already be the new one.
    void followTrack() const;
    void requestName(const QString& name, bool fallBack);
    void tellChanged(const QVariantMap& changed);
    void tellSeeked(double seconds);

    PlayerRemote _remote;
    QDBusConnection _bus;
    Host _host;
    MprisPlayerAdaptor* _playerAdaptor = nullptr;
    bool _registered = false;
    QString _ownedName;
    QTimer* _watchTimer;
    Snapshot _last;
    bool _hadPlayer = false;
    // The track: a new serial whenever another player or record shows.
    mutable QPointer<QObject> _trackPlayer;
    mutable const void* _trackRecord = nullptr;
    mutable quint64 _trackSerial = 0;
    quint64 _watchedSerial = 0;  // the track at the last look
    // Where the position was last seen, and when.
    double _lastPosition = 0;
    QElapsedTimer _lastSeen;
    QElapsedTimer _ownSeek;  // our own seek just told; the player catches up
};
