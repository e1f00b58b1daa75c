// The player screen playing through the engine: a GLViewController under
// the overlay, the engine's events and subtitle lines handed to the GUI
// thread.
//
// Threads: notify() and showSubtitle() run on engine threads; they copy
// their arguments and post to the GUI thread through a guarded pointer, so a
// screen that is gone drops them. Everything else runs on the GUI thread.
#pragma once

#include "engine/pipeline/video_surface.h"
#include "ui/player/GLViewController.h"
#include "ui/player/KavoMovieViewController.h"

#include <atomic>

class NativeMovieViewController : public KavoMovieViewController, public IPlayerNotify {
    Q_OBJECT
public:
    explicit NativeMovieViewController(QWidget* parent = nullptr,
                                       GLViewController::ManagerSource managerSource = {});
    ~NativeMovieViewController() override;

    GLViewController* glviewcontroller() const { return _glviewcontroller; }

    // OverlayPlayer.
    void setPaused(bool paused) override;
    void seekTo(double seconds) override;
    double duration() const override;
    double mediaPosition() const override;
    void setFrameType(int type) override;
    QString mediaInfoText() const override;

    // IPlayerNotify (engine threads); subtitle lines go to the base's showSubtitle.
    void notify(int code, int64_t arg) override;
    ISubtitleOverlay* overlayViewController() override { return this; }

protected:
    bool LoadVideo(const std::string& path, const std::string& subtitlePath, double startSeconds) override;
    void closePlayback() override;
    bool playbackPaused() const override { return _paused; }
    void applyVolume(int percent) override;
    void applyMuted(bool muted) override;
    int64_t picturesShown() const override;
    QImage grabPicture() override;
    QList<SubtitleTrack> playbackSubtitleTracks() const override;
    int playbackSubtitleSelection() const override;
    bool playbackTakesSubtitleFiles() const override { return _glviewcontroller->isOpen(); }
    bool applySubtitleTrack(int id) override;
    bool applySubtitleFile(const std::string& path) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleEvent(int code, int64_t arg);

    // Counts the loads; an event queued by an earlier playback (the
    // advertisement's end, say) carries an older count and is dropped.
    std::atomic<int> _loadSerial{0};

    GLViewController* _glviewcontroller;
    bool _paused = false;
};
