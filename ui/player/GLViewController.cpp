#include "GLViewController.h"

#include "api/ffp_api.h"
#include "api/ffpl_api.h"
#include "ui/player/openglview.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// What a video thread keeps between initEGLOnThread and ReleaseEGLOnThread.
struct ProducerContext {
    QOpenGLContext* context = nullptr;
    TextureQueue::Kind kind = TextureQueue::None;
    bool fullRange = false;
};

thread_local ProducerContext* t_producer = nullptr;

TextureQueue::Kind kindOf(int pixelFormat)
{
    switch (pixelFormat) {
    case AV_PIX_FMT_RGB24: return TextureQueue::Rgb24;
    case AV_PIX_FMT_RGB565LE: return TextureQueue::Rgb565;
    case AV_PIX_FMT_RGB555LE: return TextureQueue::Rgb555;
    default: return TextureQueue::Yuv;
    }
}

bool isFullRange(int pixelFormat)
{
    return pixelFormat == AV_PIX_FMT_YUVJ420P || pixelFormat == AV_PIX_FMT_YUVJ422P ||
           pixelFormat == AV_PIX_FMT_YUVJ444P;
}

}  // namespace

GLViewController::GLViewController(QWidget* parent, ManagerSource managerSource)
    : QObject(parent), _managerSource(std::move(managerSource))
{
    _view = new openglview(this, parent);
    _view->setObjectName(QStringLiteral("videoSurface"));
    _view->setAccessibleName(QStringLiteral("视频画面"));
    // Video threads make their contexts current on this surface; it must be
    // created on the GUI thread.
    _offscreen = new QOffscreenSurface(nullptr, this);
    _offscreen->setFormat(QSurfaceFormat::defaultFormat());
    _offscreen->create();
    connect(this, &GLViewController::frameQueued, _view.data(), &openglview::frameQueued, Qt::QueuedConnection);
}

GLViewController::~GLViewController()
{
    CloseVideo();
    if (_view)
        delete _view.data();
}

bool GLViewController::LoadVideo(const std::string& path, const std::string& subtitlePath, int mediaType,
                                 double startSeconds)
{
    CloseVideo();
    _queue.reset();
    _mediaType = mediaType;
    if (path.empty())
        return false;
    if (mediaType != 0) {
        RefPtr<VPlaylistCatchManager> manager = _managerSource ? _managerSource() : RefPtr<VPlaylistCatchManager>();
        if (!manager)
            return false;
        _handle = ffpl_open(manager, path.c_str(), startSeconds, 0, this);
        if (!_handle)
            return false;
        ffpl_play(_handle);
        return true;
    }
    _core = ffp_open(path.c_str(), startSeconds, subtitlePath.empty() ? nullptr : subtitlePath.c_str(), 1, this);
    if (!_core)
        return false;
    ffp_play(_core);
    return true;
}

void GLViewController::CloseVideo()
{
    _queue.abort();
    if (_handle)
        ffpl_close(_handle);
    if (_core)
        ffp_close(_core);
    _handle = nullptr;
    _core = nullptr;
}

void GLViewController::playVideo()
{
    if (_handle)
        ffpl_play(_handle);
    else if (_core)
        ffp_play(_core);
}

void GLViewController::pauseVideo()
{
    if (_handle)
        ffpl_pause(_handle);
    else if (_core)
        ffp_pause(_core);
}

bool GLViewController::isPaused() const
{
    return _core ? ffp_is_paused(_core) : false;
}

void GLViewController::seekTo(double seconds)
{
    if (seconds < 0)
        seconds = 0;
    if (_handle)
        ffpl_seek(_handle, seconds);
    else if (_core)
        ffp_seek(_core, seconds);
}

double GLViewController::getDuration() const
{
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
    if (_view)
        _view->update();
}

void* GLViewController::initEGLOnThread(int pixel_format)
{
    QOpenGLContext* share = QOpenGLContext::globalShareContext();
    if (!share || !_offscreen || !_offscreen->isValid())
        return nullptr;
    auto* producer = new ProducerContext;
    producer->kind = kindOf(pixel_format);
    producer->fullRange = isFullRange(pixel_format);
    producer->context = new QOpenGLContext;
    producer->context->setFormat(share->format());
    producer->context->setShareContext(share);
    if (!producer->context->create() || !producer->context->makeCurrent(_offscreen)) {
        delete producer->context;
        delete producer;
        return nullptr;
    }
    t_producer = producer;
    return producer;
}

void GLViewController::drawVideoFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                                      int stride, int wdiv, int hdiv)
{
    ProducerContext* producer = t_producer;
    if (!producer || !producer->context)
        return;
    if (_queue.push(producer->context->extraFunctions(), producer->kind, producer->fullRange, y, u, v, width, height,
                    stride, wdiv, hdiv))
        emit frameQueued();
}

void GLViewController::ReleaseEGLOnThread(void* context)
{
    auto* producer = static_cast<ProducerContext*>(context);
    if (!producer)
        return;
    if (producer->context) {
        producer->context->doneCurrent();
        delete producer->context;
    }
    if (t_producer == producer)
        t_producer = nullptr;
    delete producer;
}
