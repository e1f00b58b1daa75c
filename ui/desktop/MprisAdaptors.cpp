/*
 * Bus-facing adaptors for the root and player interfaces, thin shims over an MprisService:
 * property reads go to the service's PlayerRemote or its metadata, and method calls go to the
 * remote or to the service's Host callbacks. Times cross the bus as microseconds and become the
 * player's seconds here, and volume is scaled between the bus's 0 to 1 and the remote's 0 to 100.
 * Seeks go through seekAndTell so that the Seeked signal follows them.
 */
#include "ui/desktop/MprisAdaptors.h"

#include "ui/desktop/MprisService.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

double seconds(qlonglong microseconds)
{
    return double(microseconds) / 1e6;
}

}  // namespace

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), _service(service) {}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("VexaVideo HD");
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QStringLiteral("vexavideo");
}

QStringList MprisRootAdaptor::supportedUriSchemes() const
{
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")};
}

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    // The types the desktop entry opens.
    return {QStringLiteral("video/mp4"), QStringLiteral("video/x-flv"), QStringLiteral("video/mp2t"),
            QStringLiteral("application/vnd.apple.mpegurl"), QStringLiteral("application/x-mpegurl")};
}

void MprisRootAdaptor::Raise()
{
    if (_service->host().raise)
        _service->host().raise();
}

void MprisRootAdaptor::Quit()
{
    // After the answer has gone out: the caller is not left waiting on a
    // peer that vanished.
    auto quit = _service->host().quit;
    if (quit)
        QTimer::singleShot(0, _service, quit);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), _service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return _service->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return _service->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return _service->remote().volume() / 100.0;
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    if (!std::isfinite(volume))
        return;
    // Clamped to 0..1, then rounded to a whole percent: 0.456 becomes 46, 1.7 becomes 100; a NaN
    // or infinite value changes nothing.
    _service->remote().setVolume(int(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

qlonglong MprisPlayerAdaptor::position() const
{
    return qlonglong(std::llround(_service->remote().position() * 1e6));
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return _service->remote().canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return _service->remote().canGoPrevious();
}

bool MprisPlayerAdaptor::canPlay() const
{
    // Play and pause are offered whenever a player exists, whatever its state; MprisService
    // reports CanPause from this same value.
    return _service->remote().player() != nullptr;
}

bool MprisPlayerAdaptor::canPause() const
{
    return _service->remote().player() != nullptr;
}

bool MprisPlayerAdaptor::canSeek() const
{
    return _service->remote().canSeek();
}

void MprisPlayerAdaptor::Next()
{
    _service->remote().next();
}

void MprisPlayerAdaptor::Previous()
{
    _service->remote().previous();
}

void MprisPlayerAdaptor::Pause()
{
    _service->remote().pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    _service->remote().playPause();
}

void MprisPlayerAdaptor::Stop()
{
    _service->remote().stop();
}

void MprisPlayerAdaptor::Play()
{
    _service->remote().play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    PlayerRemote& remote = _service->remote();
    if (!remote.canSeek())
        return;
    // Before the start is the start; past the end is the end.
    _service->seekAndTell(std::clamp(remote.position() + seconds(Offset), 0.0, remote.length()));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    // A request for a track no longer playing, or outside it, is dropped.
    if (TrackId != _service->trackId() || Position < 0 || seconds(Position) > _service->remote().length())
        return;
    _service->seekAndTell(seconds(Position));
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri)
{
    // The callback's result is not passed back; the bus call gets no reply value either way.
    if (_service->host().openMedia)
        _service->host().openMedia(Uri);
}
