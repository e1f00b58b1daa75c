// The engine playback of one video on screen: chooses the direct or the
// playlist path, forwards play, pause, seek and the queries, and shows the
// pictures the engine's video thread hands over in its GL widget.
//
// Design: the GUI thread owns the object, its widget (`openglview`) and the
// engine handle; it opens and queries. The engine's video thread calls
// initEGLOnThread / drawVideoFrame through a link object that the engine
// keeps as its surface (the link releases a thread's context itself): it makes a context of its own current
// on an offscreen surface made here on the GUI thread, shared with Qt's
// global share context (never the widget's, which exists only once the
// widget is first shown), and hands pictures over through a TextureQueue.
// The widget draws the oldest waiting picture when it paints; while it cannot
// paint (hidden, minimised) pictures are taken off the queue without drawing
// so the video thread, and with it the sound, never stalls. Engine events go
// to `notify_delegate` on engine threads, through the link.
//
// Closing never waits for the engine: CloseVideo aborts the queue (a video
// thread blocked in it returns at once), cuts the link (later calls of the
// closing engine reach nothing) and hands the handle to the EngineCloser,
// which joins the engine's threads on its own thread. A playlist whose folder
// is still being closed opens once that close is done: LoadVideo returns at
// once and keeps play, pause, seek and volume for then.
#pragma once

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/pipeline/video_surface.h"
#include "engine/support/ref_count.h"
#include "ui/player/TextureQueue.h"
#include "ui/player/openglview.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QOffscreenSurface;
class QTimer;
class QWidget;
class openglview;  // ui/player/openglview.h
class EngineLink;
struct PlayerCore;
struct FFPlayerHandle;
struct CapturedImage;
struct FFPMediaInfo;
struct FFPStats;
struct FFPSubtitleTrack;

class GLViewController : public QObject {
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
    // a local playlist, or a web playlist saved into `webFolder`, through the
    // shared manager) and plays it from `startSeconds`. Returns at once; the
    // outcome arrives as events. False when nothing could be opened (no path,
    // an unreadable playlist, a web playlist without a folder).
    bool LoadVideo(const std::string& path, const std::string& subtitlePath, int mediaType, double startSeconds,
                   const std::string& webFolder = std::string());
    // Closes the video and returns at once: the engine's threads are joined
    // by the EngineCloser.
    void CloseVideo();
    // True from LoadVideo to CloseVideo, also while the open waits for an
    // earlier close of the same folder.
    bool isOpen() const { return _core || _handle || _pending; }
    // The folder whose playlist job the playing handle uses (empty for the
    // direct path).
    const std::string& jobFolder() const { return _jobFolder; }
    // The folder a playlist job of `path` uses: the web playlist's folder,
    // else the local playlist's own (as the playlist player chooses it). A
    // close of that folder's job keeps it busy in the EngineCloser.
    static std::string jobFolderFor(const std::string& path, const std::string& webFolder = std::string());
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
    // Subtitles. The direct path lists and switches the input's own tracks
    // and loads a file into the playing core. A playlist has no tracks to
    // choose; a file loaded for it shows through a subtitle-only context
    // that follows the playlist's position (and its seeks).
    std::vector<FFPSubtitleTrack> subtitleTracks() const;
    // A track id, FFP_SUBTITLE_FILE or FFP_SUBTITLE_NONE.
    int subtitleSelection() const;
    // False when nothing is open or the track is not the input's.
    bool selectSubtitleTrack(int id);
    // An empty path shows nothing; false when nothing is open.
    bool setSubtitleFile(const std::string& path);

    // Kept for the playback-rate and audio-track calls of the player screen.
    void setPlaybackRate(double) {}
    double playbackRate() const { return 1.0; }

    void setFrameType(int type);
    int frameType() const { return _frameType; }

    void setNotifyDelegate(IPlayerNotify* delegate) { _notifyDelegate.store(delegate); }
    TextureQueue& queue() { return _queue; }

    // Engine threads, through the link.
    void* initEGLOnThread(int pixel_format);
    void drawVideoFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, int stride,
                        int wdiv, int hdiv);
    IPlayerNotify* notify_delegate() { return _notifyDelegate.load(); }
    // Releases a context of initEGLOnThread without the controller.
    static void releaseProducer(void* context);
    // GUI thread: the offscreen surface every video thread makes its context
    // current on. Holding it keeps it (and the loaded GL driver) ready for
    // the next controller.
    static std::shared_ptr<QOffscreenSurface> producerSurface();

signals:
    // GUI thread: a picture was queued (queued from the video thread).
    void frameQueued();

private:
    // What an open that waits for a close of its folder will do.
    struct PendingOpen {
        std::string path;
        std::string subtitlePath;
        std::string webFolder;
        double startSeconds = 0;
        bool paused = false;
        std::optional<int> volume;
        std::optional<bool> muted;
        std::optional<std::string> subtitleFile;
    };
    bool openNow(const std::string& path, const std::string& subtitlePath, double startSeconds,
                 const std::string& webFolder);
    void openPending(int serial);
    void closeSubtitleContext();
    void syncSubtitleClock();

    QPointer<openglview> _view;
    // producerSurface(); a closing engine keeps it alive.
    std::shared_ptr<QOffscreenSurface> _offscreen;
    ManagerSource _managerSource;
    TextureQueue _queue;
    std::shared_ptr<EngineLink> _link;   // GUI thread: the open handle's surface
    PlayerCore* _core = nullptr;         // GUI thread
    FFPlayerHandle* _handle = nullptr;   // GUI thread
    std::optional<PendingOpen> _pending; // GUI thread
    // A playlist's subtitle file: the context, its surface and its clock.
    PlayerCore* _subtitleContext = nullptr;
    std::shared_ptr<EngineLink> _subtitleLink;
    QTimer* _subtitleClock = nullptr;
    int _openSerial = 0;                 // GUI thread: counts LoadVideo and CloseVideo
    std::string _jobFolder;
    int _mediaType = 0;
    int _frameType = Fit;
    std::atomic<IPlayerNotify*> _notifyDelegate{nullptr};
};
