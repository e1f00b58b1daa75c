// The engine playback of one video on screen: chooses the direct or the
// playlist path, forwards play, pause, seek and the queries, and shows the
// pictures the engine's video thread hands over in its GL widget.
//
// Design: the GUI thread owns the object, its widget (`openglview`) and the
// engine handle; it opens, closes and queries. The engine's video thread calls
// initEGLOnThread / drawVideoFrame / ReleaseEGLOnThread: it makes a context of
// its own current on an offscreen surface made here on the GUI thread, shared
// with Qt's global share context (never the widget's, which exists only once
// the widget is first shown), and hands pictures over through a TextureQueue.
// The widget draws the oldest waiting picture when it paints; while it cannot
// paint (hidden, minimised) pictures are taken off the queue without drawing
// so the video thread, and with it the sound, never stalls. Engine events go
// to `notify_delegate` on engine threads. CloseVideo aborts the queue first,
// so a video thread blocked in it returns at once, then closes the handle,
// which joins every engine thread.
#pragma once

#include "download/VPlaylistCatchManager.h"
#include "pipeline/video_surface.h"
#include "support/ref_count.h"
#include "ui/player/TextureQueue.h"
#include "ui/player/openglview.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <string>

class QOffscreenSurface;
class QWidget;
class openglview;  // ui/player/openglview.h
struct PlayerCore;
struct FFPlayerHandle;
struct CapturedImage;
struct FFPMediaInfo;
struct FFPStats;

class GLViewController : public QObject, public IVideoSurface {
    Q_OBJECT
public:
    // How the picture fills the view.
    enum FrameType { Fit = 0, Stretch = 1, Centre = 2, Full = 3, Mini = 4 };

    // The download queue's shared manager, asked for when a playlist opens.
    using ManagerSource = std::function<RefPtr<VPlaylistCatchManager>()>;

    explicit GLViewController(QWidget* parent = nullptr, ManagerSource managerSource = {});
    ~GLViewController() override;  // closes the video

    openglview* view() const { return _view; }

    // Opens `path` (media type 0: a file or address played directly; other:
    // a local playlist through the shared manager) and plays it from
    // `startSeconds`. Returns at once; the outcome arrives as events. False
    // when nothing could be opened (no path, an unreadable playlist).
    bool LoadVideo(const std::string& path, const std::string& subtitlePath, int mediaType, double startSeconds);
    // Closes the video; blocks until the engine's threads are joined (within
    // about a second, also while an opening is under way).
    void CloseVideo();
    bool isOpen() const { return _core || _handle; }
    int mediaType() const { return _mediaType; }

    void playVideo();
    void pauseVideo();
    bool isPaused() const;
    void seekTo(double seconds);
    double getDuration() const;
    double getCurrentPos() const;
    QSizeF videoSize() const;
    double sampleAspect() const;
    // The engine's snapshot of the current picture, or null; free with
    // captured_image_free.
    CapturedImage* captureImage();
    bool mediaInfo(FFPMediaInfo* info) const;
    FFPStats stats() const;
    void setVolume(int percent);
    int volume() const;
    void setMuted(bool muted);
    bool isMuted() const;
    // Kept for the playback-rate and audio-track calls of the player screen.
    void setPlaybackRate(double) {}
    double playbackRate() const { return 1.0; }

    void setFrameType(int type);
    int frameType() const { return _frameType; }

    void setNotifyDelegate(IPlayerNotify* delegate) { _notifyDelegate.store(delegate); }
    TextureQueue& queue() { return _queue; }

    // IVideoSurface (engine threads).
    void* initEGLOnThread(int pixel_format) override;
    void drawVideoFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, int stride,
                        int wdiv, int hdiv) override;
    void ReleaseEGLOnThread(void* context) override;
    IPlayerNotify* notify_delegate() override { return _notifyDelegate.load(); }

signals:
    // GUI thread: a picture was queued (queued from the video thread).
    void frameQueued();

private:
    QPointer<openglview> _view;
    QOffscreenSurface* _offscreen = nullptr;  // GUI thread made, video threads use
    ManagerSource _managerSource;
    TextureQueue _queue;
    PlayerCore* _core = nullptr;         // GUI thread
    FFPlayerHandle* _handle = nullptr;   // GUI thread
    int _mediaType = 0;
    int _frameType = Fit;
    std::atomic<IPlayerNotify*> _notifyDelegate{nullptr};
};
