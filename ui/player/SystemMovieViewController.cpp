/*
 * Plays a file or web address through libmpv in an MpvView child, while subtitle files go through
 * the engine's subtitle reader, which is fed mpv's playback position. LoadVideo sets the start
 * options and sends loadfile. readEvents drains mpv's queue whenever the view signals pending
 * events: it marks the file loaded, passes duration and cache state to the overlay, and on a
 * playback error closes and calls fallBackToEngine. A timer pushes the position to the subtitle
 * reader while one is open. _playing and _loaded gate most calls, so events and positions count
 * only between a successful loadfile and the next stop.
 */
#include "ui/player/SystemMovieViewController.h"

#include "engine/api/ffp_api.h"
#include "platform/Log.h"
#include "ui/player/MpvView.h"
#include "ui/player/OverlayViewController.h"

#include <QTimer>

#include <mpv/client.h>

#include <algorithm>
#include <cctype>

SystemMovieViewController::SystemMovieViewController(QWidget* parent) : KavoMovieViewController(parent)
{
    // Lowered and transparent to mouse events, so the widgets above the video surface receive the
    // input.
    _view = new MpvView(this);
    _view->setObjectName(QStringLiteral("movieView"));
    _view->lower();
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_view, &MpvView::eventsPending, this, &SystemMovieViewController::readEvents);
    _subtitleClock = new QTimer(this);
    _subtitleClock->setInterval(kSubtitleClockMs);
    connect(_subtitleClock, &QTimer::timeout, this, &SystemMovieViewController::syncSubtitleClock);
    // Observed properties come back as property-change events in readEvents; with no handle
    // nothing is observed and isAvailable stays false.
    if (mpv_handle* mpv = _view->handle()) {
        mpv_observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);
        mpv_observe_property(mpv, 0, "paused-for-cache", MPV_FORMAT_FLAG);
        mpv_observe_property(mpv, 0, "cache-buffering-state", MPV_FORMAT_INT64);
    }
}

SystemMovieViewController::~SystemMovieViewController()
{
    closePlayback();
}

bool SystemMovieViewController::isAvailable() const
{
    return _view->handle() != nullptr;
}

bool SystemMovieViewController::isWebUrl(const std::string& path)
{
    auto startsWith = [&](const char* prefix) {
        const size_t n = std::char_traits<char>::length(prefix);
        if (path.size() < n)
            return false;
        for (size_t i = 0; i < n; i++)
            if (std::tolower((unsigned char)path[i]) != prefix[i])
                return false;
        return true;
    };
    // The scheme alone names no address.
    return (startsWith("http://") && path.size() > 7) || (startsWith("https://") && path.size() > 8);
}

void SystemMovieViewController::resizeEvent(QResizeEvent* event)
{
    KavoMovieViewController::resizeEvent(event);
    // The view always covers the whole controller, both here and in LoadVideo.
    _view->setGeometry(rect());
}

bool SystemMovieViewController::LoadVideo(const std::string& path, const std::string& subtitlePath,
                                          double startSeconds)
{
    // The previous file and its subtitle reader are stopped first, so one controller plays one
    // file at a time.
    closePlayback();
    if (!isAvailable())
        return false;
    _orgFilePath = path;
    _loaded = false;
    _paused = false;
    _startSeconds = startSeconds;
    _view->setGeometry(rect());
    // A web address shows buffering at 0% until mpv's cache reports otherwise; a local file starts
    // without the buffering display.
    if (isWebUrl(path))
        _overlay->showBufferProgress(0);
    // "none" resets the option, so a load without a start point does not reuse an earlier start.
    _view->setOption("start", startSeconds > 0 ? std::to_string(startSeconds) : std::string("none"));
    _view->setOption("pause", "no");
    // Volume and mute are set before loadfile so the file starts at the controller's levels.
    _view->setDoubleProperty("volume", volume());
    _view->setFlagProperty("mute", isMuted());
    if (!_view->command({"loadfile", path.c_str(), "replace"}))
        return false;
    // Set only after loadfile is accepted; readEvents ignores events while it is false.
    _playing = true;
    if (!subtitlePath.empty()) {
        // The clock runs only when the reader opened, and it feeds no position until the file has
        // loaded.
        _subtitleHandler = ffsub_open(subtitlePath.c_str(), 0, this);
        if (_subtitleHandler)
            _subtitleClock->start();
    }
    return true;
}

void SystemMovieViewController::closeSubtitles()
{
    _subtitleClock->stop();
    if (_subtitleHandler) {
        ffp_close(_subtitleHandler);
        _subtitleHandler = nullptr;
    }
}

bool SystemMovieViewController::applySubtitleTrack(int id)
{
    // Only switching off is handled here: a track id of 0 or more returns false, and any negative
    // id closes the external subtitle reader.
    if (id >= 0 || !_playing)
        return false;
    closeSubtitles();
    return true;
}

bool SystemMovieViewController::applySubtitleFile(const std::string& path)
{
    if (!_playing)
        return false;
    closeSubtitles();
    if (path.empty())
        return true;
    // Before the file loads mpv has no position, so the requested start time is used, e.g. 120
    // when resuming at two minutes.
    const double position = _loaded ? mediaPosition() : _startSeconds;
    _subtitleHandler = ffsub_open(path.c_str(), position, this);
    if (!_subtitleHandler)
        return false;
    ffsub_set_clock(_subtitleHandler, position, 1);
    _subtitleClock->start();
    return true;
}

void SystemMovieViewController::closePlayback()
{
    closeSubtitles();
    // stop is sent only while something plays; the subtitle line is hidden in every case so no old
    // text stays on screen.
    if (_playing)
        _view->command({"stop"});
    _playing = false;
    _loaded = false;
    _overlay->hideSubtitle();
}

void SystemMovieViewController::readEvents()
{
    mpv_handle* mpv = _view->handle();
    if (!mpv)
        return;
    while (true) {
        // A timeout of 0 returns at once, so the loop drains only what is queued and never blocks
        // the GUI thread.
        mpv_event* event = mpv_wait_event(mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        // Events arriving while closed or stopped are still taken off the queue but ignored, so
        // leftovers from a replaced file cause no action.
        if (isClosed() || !_playing)
            continue;
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            platform::logLine("MPMovieLoadStatePlayable");
            _loaded = true;
            onPlaying();
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto* property = static_cast<mpv_event_property*>(event->data);
            const std::string name = property->name;
            // paused-for-cache true shows 0% and false shows 100%; the duration is passed on as
            // mpv reports it.
            if (name == "duration" && property->format == MPV_FORMAT_DOUBLE)
                onDuration(*static_cast<double*>(property->data));
            else if (name == "paused-for-cache" && property->format == MPV_FORMAT_FLAG)
                _overlay->showBufferProgress(*static_cast<int*>(property->data) ? 0 : 100);
            else if (name == "cache-buffering-state" && property->format == MPV_FORMAT_INT64) {
                // The percentage reaches the overlay only while playback waits for the cache,
                // clamped to 0–99 so that 100 comes only from the flag turning false: 150 shows 99
                // and -5 shows 0.
                const int64_t percent = *static_cast<int64_t*>(property->data);
                if (_view->flagProperty("paused-for-cache"))
                    _overlay->showBufferProgress(int(std::clamp<int64_t>(percent, 0, 99)));
            }
            break;
        }
        case MPV_EVENT_END_FILE: {
            auto* end = static_cast<mpv_event_end_file*>(event->data);
            // Only end of file and error are acted on; other reasons, such as the stop sent by
            // closePlayback, change nothing here.
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                _playing = false;
                onEnded();
            } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
                platform::logLine("An error was encountered during playback");
                _playing = false;
                movieClose();
                fallBackToEngine();
            }
            break;
        }
        default: break;
        }
    }
}

void SystemMovieViewController::syncSubtitleClock()
{
    // Until the file loads, the reader keeps the position it was opened with, because
    // mediaPosition would report 0.
    if (_subtitleHandler && _loaded)
        ffsub_set_clock(_subtitleHandler, mediaPosition(), 0);
}


void SystemMovieViewController::setPaused(bool paused)
{
    if (isClosed())
        return;
    _paused = paused;
    _view->setFlagProperty("pause", paused);
    KavoMovieViewController::setPaused(paused);
}

void SystemMovieViewController::seekTo(double seconds)
{
    // A negative target is clamped, so -3 seeks to 0; the subtitle reader moves at once rather
    // than at the next timer tick.
    seconds = std::max(0.0, seconds);
    const std::string target = std::to_string(seconds);
    _view->command({"seek", target.c_str(), "absolute"});
    if (_subtitleHandler)
        ffsub_set_clock(_subtitleHandler, seconds, 1);
}

double SystemMovieViewController::duration() const
{
    // A missing or negative duration reads as 0.
    return std::max(0.0, _view->doubleProperty("duration", 0));
}

double SystemMovieViewController::mediaPosition() const
{
    // Nothing is known before the file loaded: the overlay shows zero.
    if (!_loaded)
        return 0;
    return std::max(0.0, _view->doubleProperty("time-pos", 0));
}

void SystemMovieViewController::setFrameType(int type)
{
    // fit, stretch, centre: keep the aspect, fill, original size.
    _view->setOption("keepaspect", type == 1 ? "no" : "yes");
    // Type 2 shows the picture at its own size but shrinks pictures larger than the view; any type
    // other than 1 or 2 behaves like 0.
    _view->setOption("video-unscaled", type == 2 ? "downscale-big" : "no");
}

void SystemMovieViewController::applyVolume(int percent)
{
    _view->setDoubleProperty("volume", percent);
}

void SystemMovieViewController::applyMuted(bool muted)
{
    _view->setFlagProperty("mute", muted);
}

QString SystemMovieViewController::mediaInfoText() const
{
    mpv_handle* mpv = _view->handle();
    if (!mpv || !_loaded)
        return QString();
    // Each string from mpv is copied into a QString and then freed; a missing property gives an
    // empty string.
    auto text = [mpv](const char* name) {
        char* value = mpv_get_property_string(mpv, name);
        QString result = value ? QString::fromUtf8(value) : QString();
        mpv_free(value);
        return result;
    };
    QString info;
    const QString video = text("video-codec");
    // Each section appears only for a stream that is present, so an audio-only file yields just
    // the two audio lines.
    if (!video.isEmpty())
        info += QStringLiteral("VideoType: %1\nVideoSize: %2x%3\n").arg(video, text("width"), text("height"));
    const QString audio = text("audio-codec-name");
    if (!audio.isEmpty())
        info += QStringLiteral("AudioType: %1\nAudioRate: %2\n").arg(audio, text("audio-params/samplerate"));
    // trimmed drops the final newline, and returns empty when neither codec is known.
    return info.trimmed();
}
