/*
 * Each method asks the player screens for the current player and, when there is none, returns a
 * neutral value (Stopped, false, 0, an empty string or list) or does nothing. Play state is read
 * from the overlay's paused flag, not from the player itself. Seeking and volume changes also
 * update the overlay, so its progress bar and volume icon match what the player now does. Title,
 * picture and artists come from the player's video item when it has one, else from its video.
 */
#include "ui/desktop/PlayerRemote.h"

#include "ui/player/KavoMovieViewController.h"
#include "ui/player/OverlayViewController.h"
#include "ui/player/PlayerPaths.h"
#include "ui/player/PlayerScreens.h"

#include <algorithm>
#include <cmath>

PlayerRemote::PlayerRemote(PlayerScreens& screens) : _screens(screens) {}

KavoMovieViewController* PlayerRemote::player() const
{
    return _screens.player();
}

PlayerRemote::Status PlayerRemote::status() const
{
    KavoMovieViewController* p = player();
    if (!p)
        return Status::Stopped;
    return p->overlay()->paused() ? Status::Paused : Status::Playing;
}

bool PlayerRemote::canGoNext() const
{
    // As the overlay's next button: a list of one has no next; the small
    // player's next belongs to the screen around it.
    KavoMovieViewController* p = player();
    if (!p)
        return false;
    const int count = p->playListCount();
    // Examples: three entries give true; one entry gives false; an empty list gives true only in
    // the small player, whose surrounding screen supplies the next video.
    return count > 1 || (p->isMiniPlay() && count != 1);
}

bool PlayerRemote::canGoPrevious() const
{
    KavoMovieViewController* p = player();
    return p && p->playListCount() > 1;
}

bool PlayerRemote::canSeek() const
{
    KavoMovieViewController* p = player();
    // A duration above zero is needed here because seekTo clamps to it.
    return p && !p->isAdPlaying() && p->hasOpened() && p->duration() > 0;
}

void PlayerRemote::playPause()
{
    // Toggles from the overlay's flag, so the button and the player stay in step.
    if (KavoMovieViewController* p = player())
        p->setPaused(!p->overlay()->paused());
}

void PlayerRemote::play()
{
    // Only calls into the player when the state actually changes; pause below does the same.
    if (KavoMovieViewController* p = player(); p && p->overlay()->paused())
        p->setPaused(false);
}

void PlayerRemote::pause()
{
    if (KavoMovieViewController* p = player(); p && !p->overlay()->paused())
        p->setPaused(true);
}

void PlayerRemote::stop()
{
    KavoMovieViewController* p = player();
    if (!p)
        return;
    // An advertisement ends first, as the back button ends it.
    if (p->isAdPlaying())
        p->handleAdEvent(1);
    else
        p->finish(true);
}

void PlayerRemote::next()
{
    // canGoNext has already checked that a player exists, so player() is not null here.
    if (canGoNext())
        player()->playNext();
}

void PlayerRemote::previous()
{
    if (canGoPrevious())
        player()->playPrevious();
}

double PlayerRemote::position() const
{
    KavoMovieViewController* p = player();
    if (!p || p->isAdPlaying())
        return 0;
    const double seconds = p->mediaPosition();
    // NaN, infinity and negative values all read as 0, so callers always get a usable position.
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

double PlayerRemote::length() const
{
    KavoMovieViewController* p = player();
    if (!p || p->isAdPlaying())
        return 0;
    const double seconds = p->duration();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

bool PlayerRemote::seekTo(double seconds)
{
    if (!canSeek() || !std::isfinite(seconds))
        return false;
    KavoMovieViewController* p = player();
    // canSeek guaranteed a duration above zero, so the bounds are in order. With a 120 s video,
    // 150 becomes 120 and -5 becomes 0.
    const double target = std::clamp(seconds, 0.0, p->duration());
    p->seekTo(target);
    // The overlay's progress is set at once to the clamped target rather than waiting for the
    // player.
    p->overlay()->setProgress(target);
    return true;
}

int PlayerRemote::volume() const
{
    KavoMovieViewController* p = player();
    return p ? p->volume() : 0;
}

void PlayerRemote::setVolume(int percent)
{
    KavoMovieViewController* p = player();
    if (!p)
        return;
    // Example: 150 becomes 100 and -3 becomes 0.
    percent = std::clamp(percent, 0, 100);
    p->setVolume(percent);
    // Raising the volume above 0 unmutes, so the change is heard. Setting 0 leaves the mute flag
    // as it was.
    if (p->isMuted() && percent > 0)
        p->setMuted(false);
    // The icon is drawn from the final volume and mute state.
    p->overlay()->setVolumeIcon(percent, p->isMuted());
}

QString PlayerRemote::title() const
{
    KavoMovieViewController* p = player();
    if (!p)
        return {};
    // The video item is preferred over the player's video; title, pictureUrl and artists all pick
    // the same way.
    VideoPtr video = p->videoItem() ? p->videoItem() : p->video();
    if (!video)
        return {};
    return QString::fromStdString(PlayerPaths::titleWithoutPrefix(textOrEmpty(video->title)));
}

QString PlayerRemote::pictureUrl() const
{
    KavoMovieViewController* p = player();
    VideoPtr video = p ? (p->videoItem() ? p->videoItem() : p->video()) : nullptr;
    if (!video)
        return {};
    const QString url = QString::fromStdString(textOrEmpty(video->thumbnailUrl)).trimmed();
    // Only an address a desktop can fetch by itself.
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")) ||
        url.startsWith(QLatin1String("file://")))
        return url;
    return {};
}

QStringList PlayerRemote::artists() const
{
    KavoMovieViewController* p = player();
    VideoPtr video = p ? (p->videoItem() ? p->videoItem() : p->video()) : nullptr;
    if (!video)
        return {};
    // Splits on single spaces and drops empty pieces: "A  B" gives ["A", "B"].
    return QString::fromStdString(textOrEmpty(video->artist)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
