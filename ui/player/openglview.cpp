#include "ui/player/openglview.h"

#include "ui/player/GLViewController.h"

#include <QFile>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

QString shaderText(const QString& name)
{
    QFile file(QStringLiteral(":/shaders/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

std::unique_ptr<QOpenGLShaderProgram> buildProgram(const QString& fragment)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, shaderText(QStringLiteral("VideoShader.vsh")))) {
        qWarning("Failed to compile vertex shader");
        return nullptr;
    }
    if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, shaderText(fragment))) {
        qWarning("Failed to compile fragment shader");
        return nullptr;
    }
    program->bindAttributeLocation("position", 0);
    program->bindAttributeLocation("in_texCoord", 1);
    if (!program->link()) {
        qWarning("Failed to link program: %s", qPrintable(program->log()));
        return nullptr;
    }
    return program;
}

}  // namespace

void openglview::prepareWindow(QWidget* window) {
    if (!window || window->findChild<QOpenGLWidget*>(QStringLiteral("glWindowSetUp"), Qt::FindDirectChildrenOnly))
        return;
    auto* setUp = new QOpenGLWidget(window);
    setUp->setObjectName(QStringLiteral("glWindowSetUp"));
    setUp->setAttribute(Qt::WA_TransparentForMouseEvents);
    setUp->setFocusPolicy(Qt::NoFocus);
    setUp->setGeometry(0, 0, 1, 1);
    setUp->hide();
}

openglview::openglview(GLViewController* controller, QWidget* parent) : QOpenGLWidget(parent), _controller(controller)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

openglview::~openglview()
{
    // The base class destroys the context after this destructor: its
    // aboutToBeDestroyed must not reach releaseGL on what is left of us.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    // The textures live in the share group and outlive this widget's
    // context; they go with the widget, once no video thread fills them.
    if (context() && context()->isValid()) {
        makeCurrent();
        _controller->queue().release(this);
        doneCurrent();
    }
    releaseGL();
}

bool openglview::canPresent() const
{
    if (!isVisible())
        return false;
    const QWidget* top = window();
    return top && !top->isMinimized() && top->isVisible();
}

void openglview::frameQueued()
{
    if (canPresent() && _glReady) {
        update();
        return;
    }
    // Nothing will paint: take the picture off the queue so the video
    // thread goes on. It becomes the picture on screen, drawn when the view
    // can paint again.
    TextureQueue& queue = _controller->queue();
    bool fresh = false;
    int index = queue.peek(&fresh);
    if (!fresh)
        return;
    GLsync fence = nullptr;
    if (_glReady && context()) {
        makeCurrent();
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        queue.shown(index, fence, this);
        doneCurrent();
    } else {
        queue.shown(index, nullptr, nullptr);
    }
}

void openglview::initializeGL()
{
    initializeOpenGLFunctions();
    _yuvProgram = buildProgram(QStringLiteral("YUVPlanarShader.fsh"));
    _rgbProgram = buildProgram(QStringLiteral("RGBShader.fsh"));
    _glReady = _yuvProgram && _rgbProgram;
    if (_glReady) {
        // Software GL compiles a program's code at its first draw with a
        // given texture set-up, which takes tens of milliseconds: draw each
        // once as a video will, soon, each in an event of its own, so that
        // neither this first show nor the first picture waits for all of it.
        QPointer<openglview> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->warmUp(TextureQueue::Yuv);
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->warmUp(TextureQueue::Rgb24);
            });
        });
    }
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &openglview::releaseGL, Qt::DirectConnection);
}

void openglview::warmUp(int kind)
{
    if (!_glReady || !context() || !context()->isValid())
        return;
    makeCurrent();
    const int planes = kind == TextureQueue::Yuv ? 3 : 1;
    GLuint textures[3] = {0, 0, 0};
    glGenTextures(planes, textures);
    const uint8_t black[4] = {0, 0, 0, 0};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int p = 0; p < planes; p++) {
        glActiveTexture(GL_TEXTURE0 + p);
        glBindTexture(GL_TEXTURE_2D, textures[p]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (kind == TextureQueue::Yuv)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 1, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, black);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, black);
    }
    QOpenGLShaderProgram* program = kind == TextureQueue::Yuv ? _yuvProgram.get() : _rgbProgram.get();
    static const GLfloat corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glViewport(0, 0, 1, 1);
    program->bind();
    static const char* const samplers[3] = {"y_texture", "u_texture", "v_texture"};
    for (int p = 0; p < planes; p++)
        program->setUniformValue(samplers[p], p);
    program->enableAttributeArray(0);
    program->enableAttributeArray(1);
    program->setAttributeArray(0, GL_FLOAT, corners, 2);
    program->setAttributeArray(1, GL_FLOAT, corners, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableAttributeArray(0);
    program->disableAttributeArray(1);
    program->release();
    glFinish();
    glDeleteTextures(planes, textures);
    glActiveTexture(GL_TEXTURE0);
    doneCurrent();
    // The pixel drawn goes at the next paint, which draws the whole view.
    update();
}

void openglview::releaseGL()
{
    if (!_glReady || !context())
        return;
    // Only the programs: the textures belong to the share group and keep the
    // picture on screen across a context change (a move to another window).
    makeCurrent();
    _yuvProgram.reset();
    _rgbProgram.reset();
    _glReady = false;
    doneCurrent();
}

QRect openglview::viewportFor(int pictureWidth, int pictureHeight, double sampleAspect) const
{
    const qreal dpr = devicePixelRatioF();
    const int viewWidth = int(std::lround(width() * dpr));
    const int viewHeight = int(std::lround(height() * dpr));
    const int type = _controller->frameType();
    if (type == GLViewController::Stretch || pictureWidth <= 0 || pictureHeight <= 0)
        return QRect(0, 0, viewWidth, viewHeight);
    const double displayWidth = pictureWidth * (sampleAspect > 0 ? sampleAspect : 1.0);
    const double displayHeight = pictureHeight;
    double w, h;
    if (type == GLViewController::Centre) {
        // The picture at its own size, centred; larger pictures are cut.
        w = displayWidth * dpr;
        h = displayHeight * dpr;
    } else {
        const double scale = std::min(viewWidth / displayWidth, viewHeight / displayHeight);
        w = displayWidth * scale;
        h = displayHeight * scale;
    }
    const int x = int(std::lround((viewWidth - w) / 2));
    const int y = int(std::lround((viewHeight - h) / 2));
    return QRect(x, y, int(std::lround(w)), int(std::lround(h)));
}

void openglview::paintGL()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!_glReady)
        return;
    TextureQueue& queue = _controller->queue();
    bool fresh = false;
    const int index = queue.peek(&fresh);
    if (index < 0)
        return;
    TextureQueue::TextureSet& set = queue.set(index);
    if (set.uploaded) {
        glWaitSync(set.uploaded, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(set.uploaded);
        set.uploaded = nullptr;
    }
    QOpenGLShaderProgram* program = set.kind == TextureQueue::Yuv ? _yuvProgram.get() : _rgbProgram.get();
    _lastViewport = viewportFor(set.width, set.height, _controller->sampleAspect());
    glViewport(_lastViewport.x(), _lastViewport.y(), _lastViewport.width(), _lastViewport.height());

    program->bind();
    const int planes = set.kind == TextureQueue::Yuv ? 3 : 1;
    static const char* const samplers[3] = {"y_texture", "u_texture", "v_texture"};
    for (int p = 0; p < planes; p++) {
        glActiveTexture(GL_TEXTURE0 + p);
        glBindTexture(GL_TEXTURE_2D, set.textures[p]);
        program->setUniformValue(samplers[p], p);
    }
    if (set.kind == TextureQueue::Yuv) {
        program->setUniformValue("chroma_scale", set.chromaScale[0], set.chromaScale[1]);
        program->setUniformValue("chroma_max", set.chromaMax[0], set.chromaMax[1]);
        program->setUniformValue("full_range", set.fullRange ? 1.0f : 0.0f);
    }
    // A strip from the bottom-left corner; the picture's first row at the top.
    static const GLfloat vertices[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat top = set.flipped ? set.t : 0;
    const GLfloat bottom = set.flipped ? 0 : set.t;
    const GLfloat coords[8] = {0, bottom, set.s, bottom, 0, top, set.s, top};
    program->enableAttributeArray(0);
    program->enableAttributeArray(1);
    program->setAttributeArray(0, GL_FLOAT, vertices, 2);
    program->setAttributeArray(1, GL_FLOAT, coords, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableAttributeArray(0);
    program->disableAttributeArray(1);
    program->release();
    glActiveTexture(GL_TEXTURE0);

    if (fresh) {
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        queue.shown(index, fence, this);
        _framesDrawn++;
        emit pictureDrawn(set.serial);
        // Another picture may already wait behind this one.
        if (queue.waiting() > 0)
            update();
    }
}
