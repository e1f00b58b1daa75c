// The GL widget that shows a GLViewController's pictures: it draws the oldest
// waiting picture, or again the one on screen, into a viewport chosen by the
// frame type, the picture's sample aspect and the device pixel ratio.
// GUI thread only.
#pragma once

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <cstdint>
#include <memory>

class GLViewController;

class openglview : public QOpenGLWidget, protected QOpenGLExtraFunctions {
    Q_OBJECT
public:
    openglview(GLViewController* controller, QWidget* parent);
    ~openglview() override;

    // Call on a top-level window before it is first shown. The first GL
    // widget shown in a window turns it into a GL window, which means a new
    // native window: a black flash, a new window id and, without a window
    // manager, the keyboard focus lost. A hidden GL child from the start
    // makes the window a GL one once, before anyone sees it.
    static void prepareWindow(QWidget* window);

    // Pictures drawn, counting each picture once (for tests and benchmarks).
    uint64_t framesDrawn() const { return _framesDrawn; }
    // The viewport of the last draw, in device pixels (y from the bottom).
    QRect lastViewport() const { return _lastViewport; }
    // False while a picture cannot reach the screen: pictures are then taken
    // off the queue without drawing.
    bool canPresent() const;

signals:
    // After a new picture was drawn; `serial` counts the queue's pictures.
    void pictureDrawn(quint64 serial);

public slots:
    // A picture was queued: draw it, or drop it while hidden.
    void frameQueued();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseGL();
    // Draws once with textures set up as pictures of `kind` will be.
    void warmUp(int kind);
    QRect viewportFor(int pictureWidth, int pictureHeight, double sampleAspect) const;

    GLViewController* _controller;
    std::unique_ptr<QOpenGLShaderProgram> _yuvProgram;
    std::unique_ptr<QOpenGLShaderProgram> _rgbProgram;
    bool _glReady = false;
    uint64_t _framesDrawn = 0;
    QRect _lastViewport;
};
