/*
 * Drives one video engine open at a time for a view and routes the engine's callbacks back to it.
 * LoadVideo closes any current open and then either opens at once (openNow: ffp_open for media
 * type 0, ffpl_open through a manager otherwise) or, while the job folder is still busy with an
 * earlier close, keeps the request in _pending and opens it once EngineCloser reports the folder
 * free; settings made in the meantime go into _pending and are replayed. Each open gets its own
 * EngineLink, which CloseVideo cuts before handing the close to EngineCloser. Video threads set up
 * a shared GL context through initEGLOnThread, then push each frame into _queue and signal the
 * view through a queued connection.
 */
#include "ui/player/GLViewController.h"

#include "engine/api/ffp_api.h"
#include "engine/api/ffpl_api.h"
#include "engine/support/ffp_string.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/openglview.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <shared_mutex>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// What a video thread keeps between initEGLOnThread and ReleaseEGLOnThread.
struct ProducerContext {
    // Owned by its ProducerContext: made in initEGLOnThread and deleted in releaseProducer.
    QOpenGLContext* context = nullptr;
    TextureQueue::Kind kind = TextureQueue::None;
    bool fullRange = false;
};

// One per video thread, so drawVideoFrame finds the context its own thread made; set in
// initEGLOnThread, cleared in releaseProducer.
thread_local ProducerContext* t_producer = nullptr;

// A playlist's subtitle file follows its position this often: a line shows
// at most this late.
constexpr int SUBTITLE_CLOCK_MS = 100;

// Any format but the three RGB ones, including an unknown value, takes the YUV path.
TextureQueue::Kind kindOf(int pixelFormat)
{
    switch (pixelFormat) {
    case AV_PIX_FMT_RGB24: return TextureQueue::Rgb24;
    case AV_PIX_FMT_RGB565LE: return TextureQueue::Rgb565;
    case AV_PIX_FMT_RGB555LE: return TextureQueue::Rgb555;
    default: return TextureQueue::Yuv;
    }
}

// Only the three YUVJ formats count as full range; every other one is treated as limited range.
bool isFullRange(int pixelFormat)
{
    return pixelFormat == AV_PIX_FMT_YUVJ420P || pixelFormat == AV_PIX_FMT_YUVJ422P ||
           pixelFormat == AV_PIX_FMT_YUVJ444P;
}

}  // namespace

// The surface, event receiver and subtitle overlay the engine holds for one
// open. It forwards to the controller until cut; a closing engine then
// reaches nothing, whatever became of the controller. Forwarded calls hold
// the lock shared, so cut() returns only once none is under way (a video
// thread waiting in the queue leaves once the queue is aborted).
class EngineLink : public IVideoSurface, public IPlayerNotify, public ISubtitleOverlay {
public:
    // Holding the offscreen surface keeps it alive for every video thread whose context may be
    // current on it, even after the controller is gone.
    EngineLink(GLViewController* target, std::shared_ptr<QOffscreenSurface> offscreen)
        : _target(target), _offscreen(std::move(offscreen))
    {
    }

    void cut()
    {
        // The exclusive lock waits for every forwarded call holding the shared lock; each later
        // call sees a null target.
        std::unique_lock<std::shared_mutex> lock(_mutex);
        _target = nullptr;
    }

    void* initEGLOnThread(int pixel_format) override
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        // A cut link returns null, just as a failed context setup does.
        return _target ? _target->initEGLOnThread(pixel_format) : nullptr;
    }

    void drawVideoFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, int stride,
                        int wdiv, int hdiv) override
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        if (_target)
            _target->drawVideoFrame(y, u, v, width, height, stride, wdiv, hdiv);
    }

    // Needs no controller: the context is the video thread's own.
    void ReleaseEGLOnThread(void* context) override { GLViewController::releaseProducer(context); }

    // The engine's notify calls come back through the link itself, so they pass the same lock and
    // target check.
    IPlayerNotify* notify_delegate() override { return this; }

    void notify(int code, int64_t arg) override
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        if (IPlayerNotify* delegate = _target ? _target->notify_delegate() : nullptr)
            delegate->notify(code, arg);
    }

    ISubtitleOverlay* overlayViewController() override { return this; }

    void showSubtitle(const std::string& text, int64_t duration_ms) override
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        // A missing delegate or overlay each drops the subtitle.
        IPlayerNotify* delegate = _target ? _target->notify_delegate() : nullptr;
        if (ISubtitleOverlay* overlay = delegate ? delegate->overlayViewController() : nullptr)
            overlay->showSubtitle(text, duration_ms);
    }

private:
    std::shared_mutex _mutex;
    GLViewController* _target;  // _mutex
    // A video thread's context may be current on it until the engine closed.
    std::shared_ptr<QOffscreenSurface> _offscreen;
};

// A web address gives the web folder as passed; a file path gives its directory with the slash,
// e.g. "/v/a/b.m3u8" gives "/v/a/", and a bare name gives "./".
std::string GLViewController::jobFolderFor(const std::string& path, const std::string& webFolder)
{
    if (ffp_is_web_address(path.c_str()))
        return webFolder;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

GLViewController::GLViewController(QWidget* parent, ManagerSource managerSource)
    : QObject(parent), _managerSource(std::move(managerSource))
{
    // Parented to the widget, but this object deletes it in its destructor.
    _view = new openglview(this, parent);
    _view->setObjectName(QStringLiteral("videoSurface"));
    _view->setAccessibleName(QStringLiteral("视频画面"));
    _offscreen = producerSurface();
    // Queued because frameQueued is emitted on a video thread and the view must handle it on its
    // own thread.
    connect(this, &GLViewController::frameQueued, _view.data(), &openglview::frameQueued, Qt::QueuedConnection);
    _subtitleClock = new QTimer(this);
    _subtitleClock->setInterval(SUBTITLE_CLOCK_MS);
    connect(_subtitleClock, &QTimer::timeout, this, &GLViewController::syncSubtitleClock);
}

std::shared_ptr<QOffscreenSurface> GLViewController::producerSurface()
{
    // Made once and shared while anyone holds it: the first one in a process
    // loads the GL driver, which takes a while.
    static std::weak_ptr<QOffscreenSurface> shared;
    // Reused while any holder keeps it; once the last one lets go, the next call makes a new one.
    if (std::shared_ptr<QOffscreenSurface> surface = shared.lock())
        return surface;
    // Created on the GUI thread, and deleted there once no controller and no
    // closing engine uses it.
    std::shared_ptr<QOffscreenSurface> surface(new QOffscreenSurface,
                                               [](QOffscreenSurface* offscreen) { offscreen->deleteLater(); });
    surface->setFormat(QSurfaceFormat::defaultFormat());
    surface->create();
    shared = surface;
    return surface;
}

GLViewController::~GLViewController()
{
    // Closing first hands the engine to the closer and cuts its link before the view goes.
    CloseVideo();
    if (_view)
        delete _view.data();
}

bool GLViewController::LoadVideo(const std::string& path, const std::string& subtitlePath, int mediaType,
                                 double startSeconds, const std::string& webFolder)
{
    // CloseVideo aborts the queue and cuts the old link; only then is the queue reset for the new
    // open.
    CloseVideo();
    _queue.reset();
    _mediaType = mediaType;
    // An empty path leaves nothing open and returns false.
    if (path.empty())
        return false;
    if (mediaType == 0)
        return openNow(path, subtitlePath, startSeconds, webFolder);
    // A playlist needs a manager source, and a web playlist needs a web folder, since that folder
    // is its job folder.
    if (!_managerSource || (ffp_is_web_address(path.c_str()) && webFolder.empty()))
        return false;
    const std::string folder = jobFolderFor(path, webFolder);
    if (!EngineCloser::instance().busy(folder))
        return openNow(path, subtitlePath, startSeconds, webFolder);
    // The job of this folder is still being stopped by an earlier close: a
    // second job must never write the same folder, nor the stopping one
    // take the new player's job with it.
    _pending = PendingOpen{path, subtitlePath, webFolder, startSeconds, false, {}, {}, {}};
    // Any CloseVideo or later LoadVideo increments _openSerial, so openPending ignores this
    // callback once another open took over.
    const int serial = _openSerial;
    QPointer<GLViewController> self(this);
    // Passing `this` as the context drops the callback when this object is gone; self is checked
    // again inside.
    EngineCloser::instance().whenFree(folder, this, [self, serial] {
        if (self)
            self->openPending(serial);
    });
    // True here means accepted, not opened; a later failure arrives as FFP_EVENT_OPEN_FAILED.
    return true;
}

void GLViewController::openPending(int serial)
{
    if (serial != _openSerial || !_pending)
        return;
    // Taken out first, so the replayed calls below act on the engine instead of writing back into
    // _pending.
    const PendingOpen open = std::move(*_pending);
    _pending.reset();
    if (!openNow(open.path, open.subtitlePath, open.startSeconds, open.webFolder)) {
        if (IPlayerNotify* delegate = notify_delegate())
            delegate->notify(FFP_EVENT_OPEN_FAILED, 0);
        return;
    }
    // Only settings made while pending are replayed, in this order: pause, volume, mute, subtitle
    // file.
    if (open.paused)
        pauseVideo();
    if (open.volume)
        setVolume(*open.volume);
    if (open.muted)
        setMuted(*open.muted);
    if (open.subtitleFile)
        setSubtitleFile(*open.subtitleFile);
}

bool GLViewController::openNow(const std::string& path, const std::string& subtitlePath, double startSeconds,
                               const std::string& webFolder)
{
    // Each open gets a new link; the engine gets the raw pointer, while _link and later the close
    // work keep it alive until the engine closed.
    auto link = std::make_shared<EngineLink>(this, _offscreen);
    if (_mediaType != 0) {
        RefPtr<VPlaylistCatchManager> manager = _managerSource ? _managerSource() : RefPtr<VPlaylistCatchManager>();
        if (!manager)
            return false;
        _handle = ffpl_open(manager, path.c_str(), startSeconds, 0, link.get(),
                            webFolder.empty() ? nullptr : webFolder.c_str());
        if (!_handle)
            return false;
        _link = std::move(link);
        // Only a playlist records a job folder, which CloseVideo then marks busy until its close
        // ran.
        _jobFolder = jobFolderFor(path, webFolder);
        ffpl_play(_handle);
        return true;
    }
    _core = ffp_open(path.c_str(), startSeconds, subtitlePath.empty() ? nullptr : subtitlePath.c_str(), 1,
                     link.get());
    if (!_core)
        return false;
    _link = std::move(link);
    _jobFolder.clear();
    ffp_play(_core);
    return true;
}

void GLViewController::CloseVideo()
{
    closeSubtitleContext();
    // Invalidates any whenFree callback of an earlier pending open.
    _openSerial++;
    _pending.reset();
    // A video thread waiting in the queue leaves at once; then no engine
    // call is under way in the link and none reaches this object again.
    _queue.abort();
    // Moved out so this object holds no link; the close work captures it and keeps it alive until
    // the engine closed.
    std::shared_ptr<EngineLink> link = std::move(_link);
    if (link)
        link->cut();
    PlayerCore* core = _core;
    FFPlayerHandle* handle = _handle;
    // Cleared after the move because a moved-from string's contents are unspecified.
    const std::string folder = std::move(_jobFolder);
    _jobFolder.clear();
    _core = nullptr;
    _handle = nullptr;
    // With nothing open, or only a pending open, there is nothing to hand over.
    if (!core && !handle)
        return;
    // Only a playlist close names its folder, so only those make a folder busy; the close runs on
    // the closer's thread so the GUI thread does not wait for the engine's threads.
    EngineCloser::instance().post(handle ? folder : std::string(), [core, handle, link] {
        if (handle)
            ffpl_close(handle);
        if (core)
            ffp_close(core);
    });
}

void GLViewController::playVideo()
{
    // While pending, play and pause are only recorded for openPending.
    if (_pending)
        _pending->paused = false;
    if (_handle)
        ffpl_play(_handle);
    else if (_core)
        ffp_play(_core);
}

void GLViewController::pauseVideo()
{
    if (_pending)
        _pending->paused = true;
    if (_handle)
        ffpl_pause(_handle);
    else if (_core)
        ffp_pause(_core);
}

bool GLViewController::isPaused() const
{
    // Only the single-file core reports pausing; with a playlist handle this is false.
    return _core ? ffp_is_paused(_core) : false;
}

void GLViewController::seekTo(double seconds)
{
    // Negative positions seek to the start; a pending open then starts there.
    if (seconds < 0)
        seconds = 0;
    if (_pending)
        _pending->startSeconds = seconds;
    if (_handle)
        ffpl_seek(_handle, seconds);
    else if (_core)
        ffp_seek(_core, seconds);
    // The playlist's subtitles start again from there.
    if (_subtitleContext)
        ffsub_set_clock(_subtitleContext, seconds, 1);
}

std::vector<FFPSubtitleTrack> GLViewController::subtitleTracks() const
{
    std::vector<FFPSubtitleTrack> tracks(static_cast<size_t>(FFP_MAX_SUBTITLE_TRACKS));
    const int count = ffp_subtitle_tracks(_core, tracks.data(), int(tracks.size()));
    // A negative count from the engine gives an empty list; a count above the buffer is cut to
    // FFP_MAX_SUBTITLE_TRACKS.
    tracks.resize(size_t(std::clamp(count, 0, FFP_MAX_SUBTITLE_TRACKS)));
    return tracks;
}

int GLViewController::subtitleSelection() const
{
    if (_core)
        return ffp_subtitle_selection(_core);
    // While pending, an empty recorded file means none and any other means the file.
    if (_pending && _pending->subtitleFile)
        return _pending->subtitleFile->empty() ? FFP_SUBTITLE_NONE : FFP_SUBTITLE_FILE;
    return _subtitleContext ? FFP_SUBTITLE_FILE : FFP_SUBTITLE_NONE;
}

bool GLViewController::selectSubtitleTrack(int id)
{
    if (_core)
        return ffp_select_subtitle_track(_core, id);
    // A playlist can only turn subtitles off; any other id, or nothing open or pending, returns
    // false.
    if (id != FFP_SUBTITLE_NONE || (!_handle && !_pending))
        return false;
    if (_pending)
        _pending->subtitleFile.reset();
    closeSubtitleContext();
    return true;
}

bool GLViewController::setSubtitleFile(const std::string& path)
{
    if (_core)
        return ffp_set_subtitle_file(_core, path.c_str());
    if (_pending) {
        // Recorded and applied once the open happens; an empty path turns subtitles off then.
        _pending->subtitleFile = path;
        return true;
    }
    if (!_handle)
        return false;
    // Any file already shown is closed first, so an empty path just turns subtitles off.
    closeSubtitleContext();
    if (path.empty())
        return true;
    auto link = std::make_shared<EngineLink>(this, _offscreen);
    // The file is read on the context's own thread: a bad one shows nothing.
    const double position = ffpl_position(_handle);
    _subtitleContext = ffsub_open(path.c_str(), position, link.get());
    if (!_subtitleContext)
        return false;
    _subtitleLink = std::move(link);
    ffsub_set_clock(_subtitleContext, position, 1);
    // From here syncSubtitleClock follows the playlist's position every SUBTITLE_CLOCK_MS.
    _subtitleClock->start();
    return true;
}

void GLViewController::syncSubtitleClock()
{
    if (_subtitleContext && _handle)
        ffsub_set_clock(_subtitleContext, ffpl_position(_handle), 0);
}

void GLViewController::closeSubtitleContext()
{
    if (_subtitleClock)
        _subtitleClock->stop();
    PlayerCore* context = _subtitleContext;
    std::shared_ptr<EngineLink> link = std::move(_subtitleLink);
    _subtitleContext = nullptr;
    // Cut before the close so callbacks during it reach nothing; the close work keeps the link
    // alive until ffp_close returned.
    if (link)
        link->cut();
    if (context)
        EngineCloser::instance().post(std::string(), [context, link] { ffp_close(context); });
}

double GLViewController::getDuration() const
{
    // The playlist handle first, else the single-file core; openNow sets only one of them.
    return _handle ? ffpl_duration(_handle) : ffp_duration(_core);
}

double GLViewController::getCurrentPos() const
{
    return _handle ? ffpl_position(_handle) : ffp_position(_core);
}

QSizeF GLViewController::videoSize() const
{
    if (_handle)
        return QSizeF(ffpl_video_width(_handle), ffpl_video_height(_handle));
    if (_core)
        return QSizeF(ffp_video_width(_core), ffp_video_height(_core));
    return QSizeF(0, 0);
}

double GLViewController::sampleAspect() const
{
    double aspect = 1.0;
    if (_handle)
        aspect = ffpl_sample_aspect(_handle);
    else if (_core)
        aspect = ffp_sample_aspect(_core);
    // An unknown or non-positive aspect counts as square pixels.
    return aspect > 0 ? aspect : 1.0;
}

CapturedImage* GLViewController::captureImage()
{
    if (_handle)
        return ffpl_capture(_handle);
    return _core ? ffp_capture(_core) : nullptr;
}

bool GLViewController::mediaInfo(FFPMediaInfo* info) const
{
    return _handle ? ffpl_media_info(_handle, info) : ffp_media_info(_core, info);
}

FFPStats GLViewController::stats() const
{
    return _handle ? ffpl_stats(_handle) : ffp_stats(_core);
}

void GLViewController::setVolume(int percent)
{
    // While pending, the volume is also recorded for openPending.
    if (_pending)
        _pending->volume = percent;
    if (_handle)
        ffpl_set_volume(_handle, percent);
    else
        ffp_set_volume(_core, percent);
}

int GLViewController::volume() const
{
    return _handle ? ffpl_volume(_handle) : ffp_volume(_core);
}

void GLViewController::setMuted(bool muted)
{
    // While pending, muting is also recorded for openPending.
    if (_pending)
        _pending->muted = muted;
    if (_handle)
        ffpl_set_muted(_handle, muted);
    else
        ffp_set_muted(_core, muted);
}

bool GLViewController::isMuted() const
{
    return _handle ? ffpl_is_muted(_handle) : ffp_is_muted(_core);
}

void GLViewController::setFrameType(int type)
{
    _frameType = type;
    // Stored, and a repaint of the view is requested.
    if (_view)
        _view->update();
}

void* GLViewController::initEGLOnThread(int pixel_format)
{
    QOpenGLContext* share = QOpenGLContext::globalShareContext();
    // The new context shares objects with the global share context, so without one, or without a
    // valid offscreen surface, the engine gets no context.
    if (!share || !_offscreen->isValid())
        return nullptr;
    auto* producer = new ProducerContext;
    producer->kind = kindOf(pixel_format);
    producer->fullRange = isFullRange(pixel_format);
    producer->context = new QOpenGLContext;
    producer->context->setFormat(share->format());
    producer->context->setShareContext(share);
    // On failure both objects are freed and null returned; t_producer stays as it was.
    if (!producer->context->create() || !producer->context->makeCurrent(_offscreen.get())) {
        delete producer->context;
        delete producer;
        return nullptr;
    }
    // Made current on this thread and remembered for this thread's drawVideoFrame.
    t_producer = producer;
    return producer;
}

void GLViewController::drawVideoFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                                      int stride, int wdiv, int hdiv)
{
    ProducerContext* producer = t_producer;
    // A thread whose setup failed drops its frames.
    if (!producer || !producer->context)
        return;
    // The view is told only when push reports that a frame was queued.
    if (_queue.push(producer->context->extraFunctions(), producer->kind, producer->fullRange, y, u, v, width, height,
                    stride, wdiv, hdiv))
        emit frameQueued();
}

void GLViewController::releaseProducer(void* context)
{
    auto* producer = static_cast<ProducerContext*>(context);
    if (!producer)
        return;
    if (producer->context) {
        // Released from this thread before the context is deleted.
        producer->context->doneCurrent();
        delete producer->context;
    }
    // Cleared only when it is this thread's own context.
    if (t_producer == producer)
        t_producer = nullptr;
    delete producer;
}
