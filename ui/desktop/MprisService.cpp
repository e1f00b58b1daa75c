/*
 * Publishes the player on the session bus and keeps clients current without hooks in the player.
 * The constructor attaches both adaptors, records a first Snapshot, starts the watch timer, and,
 * when the bus is connected, registers the object and asks for the well-known name asynchronously.
 * Each watch compares a new Snapshot with the last one to send PropertiesChanged, compares the
 * position against the time elapsed to send Seeked, and emits playerGone when the player
 * disappears. Track identity is a serial bumped by followTrack, which both the watch and client
 * reads call, so those fields are mutable.
 */
#include "ui/desktop/MprisService.h"

#include "ui/desktop/MprisAdaptors.h"
#include "ui/player/KavoMovieViewController.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const char* const BUS_SERVICE = "org.freedesktop.DBus";
const char* const BUS_PATH = "/org/freedesktop/DBus";
const char* const BUS_INTERFACE = "org.freedesktop.DBus";
const char* const PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
const char* const NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// RequestName's flag and answers.
constexpr uint DO_NOT_QUEUE = 4;
// RequestName replies: 1 means the name is now ours, 4 that it already was; any other reply leaves
// the name unowned.
constexpr uint PRIMARY_OWNER = 1;
constexpr uint ALREADY_OWNER = 4;

// How long after a seek of our own the player may still show the old place.
constexpr int OWN_SEEK_SETTLE_MS = 1500;

qlonglong microseconds(double seconds)
{
    return qlonglong(std::llround(seconds * 1e6));
}

}  // namespace

MprisService::MprisService(PlayerScreens& screens, QDBusConnection bus, Host host, QObject* parent)
    : QObject(parent), _remote(screens), _bus(std::move(bus)), _host(std::move(host)), _watchTimer(new QTimer(this))
{
    new MprisRootAdaptor(this);
    _playerAdaptor = new MprisPlayerAdaptor(this);
    followTrack();
    _watchedSerial = _trackSerial;
    _hadPlayer = _remote.player() != nullptr;
    _last = snapshot();
    _lastSeen.start();
    _watchTimer->setInterval(kWatchIntervalMs);
    connect(_watchTimer, &QTimer::timeout, this, &MprisService::watch);
    _watchTimer->start();
    if (!_bus.isConnected())
        return;
    // _registered stays false when registration fails, which silences tellChanged, tellSeeked and
    // the destructor's releases.
    _registered = _bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors);
    if (_registered)
        requestName(QString::fromLatin1(kServiceName), true);
}

MprisService::~MprisService()
{
    if (!_registered)
        return;
    _bus.unregisterObject(QString::fromLatin1(kObjectPath));
    // Given back even while the request may still be on its way: the bus
    // answers the two in order.
    for (const QString& name : {QString::fromLatin1(kServiceName), _ownedName}) {
        if (name.isEmpty())
            continue;
        QDBusMessage release = QDBusMessage::createMethodCall(BUS_SERVICE, BUS_PATH, BUS_INTERFACE,
                                                              QStringLiteral("ReleaseName"));
        release << name;
        _bus.send(release);
    }
}

void MprisService::requestName(const QString& name, bool fallBack)
{
    QDBusMessage call = QDBusMessage::createMethodCall(BUS_SERVICE, BUS_PATH, BUS_INTERFACE,
                                                       QStringLiteral("RequestName"));
    call << name << DO_NOT_QUEUE;
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, fallBack](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        // With DO_NOT_QUEUE the bus does not queue the request, so any other answer means another
        // connection holds the name.
        if (reply.value() == PRIMARY_OWNER || reply.value() == ALREADY_OWNER) {
            _ownedName = name;
            return;
        }
        // Another copy of the application holds the plain name.
        if (fallBack)
            requestName(name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()), false);
    });
}

QDBusObjectPath MprisService::trackId() const
{
    followTrack();
    if (!_remote.player())
        return QDBusObjectPath(QString::fromLatin1(NO_TRACK));
    // Each track gets a path ending in its serial, so a path from an earlier track no longer
    // matches in SetPosition.
    return QDBusObjectPath(QStringLiteral("/com/vexavideo/track/%1").arg(_trackSerial));
}

QVariantMap MprisService::metadata() const
{
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
    if (!_remote.player())
        return map;
    const QString title = _remote.title();
    if (!title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), title);
    const double length = _remote.length();
    // Length is published only when positive, in microseconds: 90.5 s becomes 90500000.
    if (length > 0)
        map.insert(QStringLiteral("mpris:length"), microseconds(length));
    const QString picture = _remote.pictureUrl();
    if (!picture.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), picture);
    const QStringList artists = _remote.artists();
    if (!artists.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), artists);
    return map;
}

QString MprisService::playbackStatus() const
{
    switch (_remote.status()) {
    case PlayerRemote::Status::Playing: return QStringLiteral("Playing");
    case PlayerRemote::Status::Paused: return QStringLiteral("Paused");
    case PlayerRemote::Status::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

MprisService::Snapshot MprisService::snapshot() const
{
    Snapshot s;
    s.status = playbackStatus();
    s.metadata = metadata();
    s.volume = _remote.volume() / 100.0;
    s.canGoNext = _remote.canGoNext();
    s.canGoPrevious = _remote.canGoPrevious();
    s.canPlay = _remote.player() != nullptr;
    s.canSeek = _remote.canSeek();
    return s;
}

void MprisService::seekAndTell(double seconds)
{
    if (!_remote.seekTo(seconds))
        return;
    // The told place is clamped like the adaptor's Seek, and _ownSeek keeps watch from reporting
    // the same move again while the player catches up.
    const double target = std::clamp(seconds, 0.0, _remote.length());
    _lastPosition = target;
    _lastSeen.restart();
    _ownSeek.start();
    tellSeeked(target);
}

void MprisService::followTrack() const
{
    KavoMovieViewController* player = _remote.player();
    const void* recordKey = nullptr;
    // The record key is the address of the video item when there is one, else of the video, so a
    // new record shown in the same player also counts as a new track.
    if (player)
        recordKey = player->videoItem() ? static_cast<const void*>(player->videoItem().get())
                                        : static_cast<const void*>(player->video().get());
    // An unchanged player and record keep the serial; with no player and a null key, as at the
    // start, nothing is bumped.
    if (player == _trackPlayer.data() && recordKey == _trackRecord)
        return;
    _trackPlayer = player;
    _trackRecord = recordKey;
    ++_trackSerial;
}

void MprisService::watch()
{
    KavoMovieViewController* player = _remote.player();
    followTrack();
    const bool trackChanged = _trackSerial != _watchedSerial;
    _watchedSerial = _trackSerial;

    const Snapshot now = snapshot();
    QVariantMap changed;
    if (now.status != _last.status)
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    if (now.metadata != _last.metadata)
        changed.insert(QStringLiteral("Metadata"), now.metadata);
    // Volumes are compared with a small tolerance since both come from dividing whole percents by
    // 100.
    if (std::abs(now.volume - _last.volume) > 1e-6)
        changed.insert(QStringLiteral("Volume"), now.volume);
    if (now.canGoNext != _last.canGoNext)
        changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    if (now.canGoPrevious != _last.canGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), now.canGoPrevious);
    // CanPause rides along with CanPlay because both are derived from whether a player exists.
    if (now.canPlay != _last.canPlay) {
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
        changed.insert(QStringLiteral("CanPause"), now.canPlay);
    }
    if (now.canSeek != _last.canSeek)
        changed.insert(QStringLiteral("CanSeek"), now.canSeek);
    _last = now;
    if (!changed.isEmpty())
        tellChanged(changed);

    // A position that went back, or on faster than time did, was moved by
    // someone (the overlay, the keys): the bus hears of it. A stall while
    // buffering is no move.
    const double position = _remote.position();
    const double elapsed = _lastSeen.elapsed() / 1000.0;
    const bool settling = _ownSeek.isValid() && _ownSeek.elapsed() < OWN_SEEK_SETTLE_MS;
    // With tolerance 1.0, last seen at 10 s and 0.25 s elapsed, a position under 9.5 or over 11.25
    // is told as a seek; the check is skipped across a track change and during our own seek's
    // settling time.
    if (player && !trackChanged && !settling &&
        (position < _lastPosition - kSeekToleranceSeconds / 2 ||
         position > _lastPosition + elapsed + kSeekToleranceSeconds))
        tellSeeked(position);
    _lastPosition = position;
    _lastSeen.restart();

    // Emitted once per change from a player to none, since _hadPlayer is updated only after this
    // test.
    if (!player && _hadPlayer)
        emit playerGone();
    _hadPlayer = player != nullptr;
}

void MprisService::tellChanged(const QVariantMap& changed)
{
    if (!_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The third PropertiesChanged argument, the invalidated list, is empty: every changed value is
    // sent in full.
    signal << QString::fromLatin1(PLAYER_INTERFACE) << changed << QStringList();
    _bus.send(signal);
}

void MprisService::tellSeeked(double seconds)
{
    // Sent as the player adaptor's Seeked signal, which the bus relays because the adaptors are
    // exported.
    if (_registered)
        emit _playerAdaptor->Seeked(microseconds(seconds));
}
