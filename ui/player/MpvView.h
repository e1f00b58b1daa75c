// The system movie player's picture: libmpv's render API drawing into a GL
// widget. It owns the mpv handle: the player screen gives it options and
// commands and gets events through `eventsPending`.
//
// Threads: mpv's wake-up and update call-backs run on mpv's threads and only
// queue a call to the GUI thread; everything else runs on the GUI thread.
// The render context is freed with this widget's GL context current, before
// the handle is destroyed.
#pragma once

#include <QOpenGLWidget>

#include <string>

struct mpv_handle;
struct mpv_render_context;

class MpvView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit MpvView(QWidget* parent);
    ~MpvView() override;

    // The handle, or null when libmpv could not start.
    mpv_handle* handle() const { return _mpv; }
    bool setOption(const char* name, const std::string& value);
    // "loadfile" etc.; false when mpv refused the command.
    bool command(std::initializer_list<const char*> words);
    double doubleProperty(const char* name, double fallback) const;
    bool flagProperty(const char* name) const;
    void setDoubleProperty(const char* name, double value);
    void setFlagProperty(const char* name, bool value);
    uint64_t framesDrawn() const { return _framesDrawn; }

signals:
    // mpv has events waiting; read them with mpv_wait_event(handle(), 0).
    void eventsPending();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseRenderContext();

    mpv_handle* _mpv = nullptr;
    mpv_render_context* _render = nullptr;
    uint64_t _framesDrawn = 0;
};
