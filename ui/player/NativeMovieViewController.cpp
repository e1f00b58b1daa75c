/*
 * Plays video through the engine behind the player screen's overlay. A GLViewController's view
 * sits lowest, covers the screen and lets the mouse through. The base class's requests for load,
 * pause, seek, volume and subtitles are forwarded to the engine, and its answers are mapped to the
 * overlay's conventions: unknown times become 0, and the engine's subtitle codes become
 * kSubtitleFile or kSubtitleOff. Engine events reach notify on engine threads and are queued to
 * the GUI thread together with the load count current at posting time. They are handled only if
 * the screen still exists and no later load has started.
 */
#include "ui/player/NativeMovieViewController.h"

#include "engine/api/ffp_api.h"
#include "ui/player/OverlayViewController.h"
#include "ui/player/PlayerPaths.h"
#include "ui/player/SubtitleChoices.h"
#include "ui/player/openglview.h"

#include <QMetaObject>
#include <QPointer>

#include <filesystem>

NativeMovieViewController::NativeMovieViewController(QWidget* parent, GLViewController::ManagerSource managerSource)
    : KavoMovieViewController(parent)
{
    // The controller reports engine events to this object through notify.
    _glviewcontroller = new GLViewController(this, std::move(managerSource));
    _glviewcontroller->setNotifyDelegate(this);
    // Lowered so the overlay and the other children stay above the picture. Transparent to the
    // mouse so clicks reach the overlay.
    _glviewcontroller->view()->lower();
    _glviewcontroller->view()->setAttribute(Qt::WA_TransparentForMouseEvents);
}

NativeMovieViewController::~NativeMovieViewController()
{
    // The engine's threads end before this object stops being their delegate.
    _glviewcontroller->CloseVideo();
}

void NativeMovieViewController::resizeEvent(QResizeEvent* event)
{
    KavoMovieViewController::resizeEvent(event);
    // The GL view always covers the whole screen.
    _glviewcontroller->view()->setGeometry(rect());
}

bool NativeMovieViewController::LoadVideo(const std::string& path, const std::string& subtitlePath,
                                          double startSeconds)
{
    _paused = false;
    // The previous video is closed before the count is raised. Events it already queued then carry
    // the old count: queued with 3, they meet 4 and are dropped.
    _glviewcontroller->CloseVideo();
    _loadSerial++;
    _glviewcontroller->view()->setGeometry(rect());
    // A web playlist is fetched by the engine, through the download queue's
    // manager, into a folder of the player's own. A live one grows while it
    // plays, which only FFmpeg's own reader follows.
    int mediaType = PlayerPaths::mediaTypeFor(path);
    std::string webFolder = PlayerPaths::webPlaylistFolder(path);
    // A live stream gets neither the folder nor the playlist media type; the media type goes back
    // to 0.
    if (!webFolder.empty() && playsLiveStream()) {
        webFolder.clear();
        mediaType = 0;
    }
    if (!webFolder.empty()) {
        std::error_code error;
        // The error_code overload keeps a failed create from throwing; the load goes ahead either
        // way.
        std::filesystem::create_directories(webFolder, error);
    }
    const bool ok = _glviewcontroller->LoadVideo(path, subtitlePath, mediaType, startSeconds, webFolder);
    if (ok) {
        // The stored volume and mute are applied only to a video that opened.
        _glviewcontroller->setVolume(volume());
        _glviewcontroller->setMuted(isMuted());
    }
    return ok;
}

void NativeMovieViewController::closePlayback()
{
    _glviewcontroller->CloseVideo();
}

void NativeMovieViewController::setPaused(bool paused)
{
    // Nothing changes while nothing plays: the paused flag keeps its value.
    if (isClosed())
        return;
    _paused = paused;
    if (paused)
        _glviewcontroller->pauseVideo();
    else
        _glviewcontroller->playVideo();
    // The base is told after the engine has been paused or resumed.
    KavoMovieViewController::setPaused(paused);
}

void NativeMovieViewController::seekTo(double seconds)
{
    _glviewcontroller->seekTo(seconds);
}

double NativeMovieViewController::duration() const
{
    const double d = _glviewcontroller->getDuration();
    // Zero, negative and NaN durations all come out as 0, which the overlay reads as unknown.
    return d > 0 ? d : 0;
}

double NativeMovieViewController::mediaPosition() const
{
    const double p = _glviewcontroller->getCurrentPos();
    return p > 0 ? p : 0;
}

void NativeMovieViewController::setFrameType(int type)
{
    _glviewcontroller->setFrameType(type);
}

void NativeMovieViewController::applyVolume(int percent)
{
    _glviewcontroller->setVolume(percent);
}

void NativeMovieViewController::applyMuted(bool muted)
{
    _glviewcontroller->setMuted(muted);
}

int64_t NativeMovieViewController::picturesShown() const
{
    const FFPStats stats = _glviewcontroller->stats();
    // Shown plus skipped frames, each widened to 64 bits before the sum.
    return int64_t(stats.frames_shown) + int64_t(stats.frames_skipped);
}

QImage NativeMovieViewController::grabPicture()
{
    openglview* view = _glviewcontroller->view();
    // An empty image when the view is missing or hidden.
    return view && view->isVisible() ? view->grabFramebuffer() : QImage();
}

QList<OverlayPlayer::SubtitleTrack> NativeMovieViewController::playbackSubtitleTracks() const
{
    QList<SubtitleTrack> tracks;
    // Numbering for unnamed tracks starts at 1: the pre-increment gives the first track 1.
    int ordinal = 0;
    for (const FFPSubtitleTrack& track : _glviewcontroller->subtitleTracks())
        tracks.append({track.id, SubtitleChoices::trackName(QString::fromUtf8(track.title),
                                                            QString::fromUtf8(track.language), ++ordinal)});
    return tracks;
}

int NativeMovieViewController::playbackSubtitleSelection() const
{
    const int selection = _glviewcontroller->subtitleSelection();
    // The file code is tested first. Any other negative selection is reported as off, and any
    // other value is the track id.
    return selection == FFP_SUBTITLE_FILE ? kSubtitleFile : selection < 0 ? kSubtitleOff : selection;
}

bool NativeMovieViewController::applySubtitleTrack(int id)
{
    // Every negative id, kSubtitleOff and kSubtitleFile alike, turns subtitles off in the engine.
    return _glviewcontroller->selectSubtitleTrack(id < 0 ? FFP_SUBTITLE_NONE : id);
}

bool NativeMovieViewController::applySubtitleFile(const std::string& path)
{
    return _glviewcontroller->setSubtitleFile(path);
}

QString NativeMovieViewController::mediaInfoText() const
{
    // Zero-initialized, so a codec name the engine leaves unset tests empty at its first
    // character.
    FFPMediaInfo info{};
    if (!_glviewcontroller->mediaInfo(&info))
        return QString();
    QString text;
    if (info.video_codec[0])
        text += QStringLiteral("VideoType: %1\nVideoSize: %2x%3\n")
                    .arg(QString::fromUtf8(info.video_codec))
                    .arg(info.width)
                    .arg(info.height);
    if (info.audio_codec[0])
        text += QStringLiteral("AudioType: %1\nAudioRate: %2\n")
                    .arg(QString::fromUtf8(info.audio_codec))
                    .arg(info.sample_rate);
    // Trimming drops the last line break. With neither codec known the text is empty, which the
    // overlay shows as no information.
    return text.trimmed();
}

void NativeMovieViewController::notify(int code, int64_t arg)
{
    // Engine thread (or the fault guard's handler): only a post.
    QPointer<NativeMovieViewController> self(this);
    // The count is read on the engine thread at posting time. It is atomic because LoadVideo
    // raises it on the GUI thread.
    const int serial = _loadSerial.load();
    QMetaObject::invokeMethod(
        this,
        [self, code, arg, serial] {
            // The guarded pointer is null once the screen is destroyed, and a differing count
            // means a later load started after this event was posted.
            if (self && self->_loadSerial.load() == serial)
                self->handleEvent(code, arg);
        },
        Qt::QueuedConnection);
}


void NativeMovieViewController::handleEvent(int code, int64_t arg)
{
    // Events that arrive after the screen or the engine has closed are ignored.
    if (isClosed() || !_glviewcontroller->isOpen())
        return;
    switch (code) {
    case FFP_EVENT_PLAYING: onPlaying(); break;
    // The engine gives the duration in milliseconds: 90500 becomes 90.5 seconds.
    case FFP_EVENT_DURATION: onDuration(double(arg) / 1000.0); break;
    case FFP_EVENT_END: onEnded(); break;
    case FFP_EVENT_BUFFERING: onBuffering(int(arg)); break;
    case FFP_EVENT_OPEN_FAILED:
    // Both failure codes lead to the same handling.
    case FFP_EVENT_VIDEO_FAILED: onFailed(); break;
    case FFP_EVENT_UNSUPPORTED_FORMAT: onUnsupportedFormat(int(arg)); break;
    case FFP_EVENT_AUDIO_DEVICE_LOST: onSoundDeviceLost(); break;
    default: break;
    }
}
