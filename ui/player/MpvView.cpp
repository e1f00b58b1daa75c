/*
 * Runs libmpv inside a Qt OpenGL widget. The constructor creates and starts the mpv handle with
 * mpv's own window, terminal, key bindings and on-screen controller turned off. initializeGL
 * builds a render context on the widget's GL context, and paintGL draws mpv's current frame into
 * the widget's framebuffer. mpv's wake-up and update call-backs only queue calls to eventsPending
 * and update on the GUI thread. Without a handle, the option, command and property helpers do
 * nothing or return false or the caller's fallback.
 */
#include "ui/player/MpvView.h"

#include <QMetaObject>
#include <QOpenGLContext>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <clocale>
#include <cmath>

namespace {

// mpv asks for each GL function through this. The pointer comes from whichever context is current
// and is null when none is, so it only works while initializeGL runs with the widget's context
// current.
void* procAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
}

void onWakeup(void* view)
{
    // Runs on an mpv thread. The slot is named and queued, so eventsPending is emitted later on
    // the thread that owns the widget.
    QMetaObject::invokeMethod(static_cast<MpvView*>(view), "eventsPending", Qt::QueuedConnection);
}

void onUpdate(void* view)
{
    // Also on an mpv thread: queues QWidget::update, which schedules a repaint that reaches
    // paintGL.
    QMetaObject::invokeMethod(static_cast<MpvView*>(view), "update", Qt::QueuedConnection);
}

}  // namespace

MpvView::MpvView(QWidget* parent) : QOpenGLWidget(parent)
{
    // libmpv parses numbers the C way and refuses to start otherwise.
    std::setlocale(LC_NUMERIC, "C");
    // The numeric locale is set first because mpv_create needs it to be the C locale.
    _mpv = mpv_create();
    if (!_mpv)
        return;
    // The "libmpv" video output only draws through the render API, so nothing shows until
    // initializeGL has made a render context.
    mpv_set_option_string(_mpv, "vo", "libmpv");
    mpv_set_option_string(_mpv, "hwdec", "no");
    mpv_set_option_string(_mpv, "terminal", "no");
    mpv_set_option_string(_mpv, "input-default-bindings", "no");
    mpv_set_option_string(_mpv, "osc", "no");
    mpv_set_option_string(_mpv, "keep-open", "no");
    // An environment variable can pick the audio output; when it is unset or empty, mpv keeps its
    // default.
    if (QByteArray ao = qgetenv("VEXA_MPV_AO"); !ao.isEmpty())
        mpv_set_option_string(_mpv, "ao", ao.constData());
    // On failure the handle is destroyed and nulled, so every helper afterwards behaves as if
    // libmpv never started.
    if (mpv_initialize(_mpv) < 0) {
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
        return;
    }
    // The wake-up call-back is only set after initialization has succeeded, with this widget as
    // its argument.
    mpv_set_wakeup_callback(_mpv, onWakeup, this);
}

MpvView::~MpvView()
{
    // The base class destroys the context after this destructor: its
    // aboutToBeDestroyed must not reach the handler on what is left of us.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    // Clearing the wake-up call-back stops mpv's threads from queuing further calls to a widget
    // that is going away.
    if (_mpv)
        mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
    // The render context's GL objects are freed with this widget's context current, as the render
    // API requires.
    if (context() && context()->isValid()) {
        makeCurrent();
        releaseRenderContext();
        doneCurrent();
    }
    // Covers the case where no valid GL context exists. After the block above, this returns at
    // once because _render is already null.
    releaseRenderContext();
    // The handle is destroyed only after the render context, which is created from it.
    if (_mpv)
        mpv_terminate_destroy(_mpv);
}

void MpvView::releaseRenderContext()
{
    // The null check lets the destructor and the aboutToBeDestroyed handler both call this, in
    // either order.
    if (!_render)
        return;
    // The update call-back is removed before freeing, so no further repaint is queued for the
    // freed context.
    mpv_render_context_set_update_callback(_render, nullptr, nullptr);
    mpv_render_context_free(_render);
    _render = nullptr;
}

bool MpvView::setOption(const char* name, const std::string& value)
{
    // Sets an mpv property by its string form while mpv runs. It returns false with no handle or
    // when mpv rejects the name or value.
    return _mpv && mpv_set_property_string(_mpv, name, value.c_str()) >= 0;
}

bool MpvView::command(std::initializer_list<const char*> words)
{
    if (!_mpv)
        return false;
    // mpv wants a null-terminated argument array: {"loadfile", path} becomes three entries, the
    // last one null.
    std::vector<const char*> args(words);
    args.push_back(nullptr);
    // Asynchronous: true only means mpv accepted the request. The command's outcome comes later as
    // an event read through eventsPending.
    return mpv_command_async(_mpv, 0, args.data()) >= 0;
}

double MpvView::doubleProperty(const char* name, double fallback) const
{
    double value = 0;
    // Also returns the fallback for a value that is not finite, such as NaN.
    if (!_mpv || mpv_get_property(_mpv, name, MPV_FORMAT_DOUBLE, &value) < 0 || !std::isfinite(value))
        return fallback;
    return value;
}

bool MpvView::flagProperty(const char* name) const
{
    int value = 0;
    if (!_mpv || mpv_get_property(_mpv, name, MPV_FORMAT_FLAG, &value) < 0)
        return false;
    return value != 0;
}

void MpvView::setDoubleProperty(const char* name, double value)
{
    // Asynchronous with reply id 0; a rejected value is not reported back to the caller.
    if (_mpv)
        mpv_set_property_async(_mpv, 0, name, MPV_FORMAT_DOUBLE, &value);
}

void MpvView::setFlagProperty(const char* name, bool value)
{
    int flag = value ? 1 : 0;
    if (_mpv)
        mpv_set_property_async(_mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

void MpvView::initializeGL()
{
    // Does nothing without a handle, or when a render context already exists.
    if (!_mpv || _render)
        return;
    mpv_opengl_init_params gl{procAddress, nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    // A failed create leaves _render null, so paintGL draws nothing and a later initializeGL tries
    // again.
    if (mpv_render_context_create(&_render, _mpv, params) < 0) {
        _render = nullptr;
        return;
    }
    // The handler below frees the render context when the GL context is destroyed; it is a direct
    // connection so that it runs before that happens.
    mpv_render_context_set_update_callback(_render, onUpdate, this);
    // A context that goes (the widget moves to another window) takes the
    // render context with it; the next initializeGL makes a new one.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseRenderContext();
        doneCurrent();
    }, Qt::DirectConnection);
}

void MpvView::paintGL()
{
    // Nothing is drawn before initializeGL has made a render context, or after the context has
    // been released.
    if (!_render)
        return;
    const qreal dpr = devicePixelRatioF();
    // The framebuffer is the widget's own, sized in device pixels: an 800×600 widget at ratio 1.5
    // gives 1200×900.
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * dpr), int(height() * dpr), 0};
    int flipY = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    // The update flags say whether a new video frame is due. _framesDrawn counts only those, not
    // repaints of the same frame.
    if (mpv_render_context_update(_render) & MPV_RENDER_UPDATE_FRAME)
        _framesDrawn++;
    mpv_render_context_render(_render, params);
}
