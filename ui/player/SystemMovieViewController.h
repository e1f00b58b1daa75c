// The player screen for web addresses: the system movie player (libmpv)
// under the same overlay, the engine's subtitle reader clocked from it, and
// the switch to the engine player when the movie player reports an error.
//
// Threads: the GUI thread, except the subtitle reader's calls (showSubtitle,
// notify), which only post to it.
#pragma once

#include "engine/pipeline/video_surface.h"
#include "ui/player/KavoMovieViewController.h"

#include <QPointer>

class MpvView;
class QTimer;
struct PlayerCore;

class SystemMovieViewController : public KavoMovieViewController, public IVideoSurface, public IPlayerNotify {
    Q_OBJECT
public:
    // The subtitle clock follows the movie player this often.
    static constexpr int kSubtitleClockMs = 200;

    explicit SystemMovieViewController(QWidget* parent = nullptr);
    ~SystemMovieViewController() override;

    // True when libmpv started: without it the engine plays instead.
    bool isAvailable() const;
    MpvView* movieView() const { return _view; }
    // A web address of at least 8 characters starting with "http://" or
    // "https://" in any case; anything else is a file.
    static bool isWebUrl(const std::string& path);

    // OverlayPlayer.
    void setPaused(bool paused) override;
    void seekTo(double seconds) override;
    double duration() const override;
    double mediaPosition() const override;
    void setFrameType(int type) override;
    QString mediaInfoText() const override;

    // The subtitle reader's stand-in surface (no pictures).
    void* initEGLOnThread(int) override { return nullptr; }
    void drawVideoFrame(const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int, int) override {}
    void ReleaseEGLOnThread(void*) override {}
    IPlayerNotify* notify_delegate() override { return this; }
    void notify(int, int64_t) override {}
    ISubtitleOverlay* overlayViewController() override { return this; }

protected:
    bool LoadVideo(const std::string& path, const std::string& subtitlePath, double startSeconds) override;
    void closePlayback() override;
    bool playbackPaused() const override { return _paused; }
    void applyVolume(int percent) override;
    void applyMuted(bool muted) override;
    void resizeEvent(QResizeEvent* event) override;
    // A file only: the movie player's own tracks are not the engine's.
    int playbackSubtitleSelection() const override { return _subtitleHandler ? kSubtitleFile : kSubtitleOff; }
    bool playbackTakesSubtitleFiles() const override { return _playing; }
    bool applySubtitleTrack(int id) override;
    bool applySubtitleFile(const std::string& path) override;

private:
    void closeSubtitles();
    void readEvents();
    void syncSubtitleClock();

    MpvView* _view;
    QTimer* _subtitleClock;
    PlayerCore* _subtitleHandler = nullptr;
    std::string _orgFilePath;
    bool _loaded = false;
    bool _paused = false;
    bool _playing = false;     // a file is loaded or loading
    double _startSeconds = 0;
};
