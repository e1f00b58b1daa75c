// The player screen: turns a record into something playable (asking the
// video service for its parts when needed), plays the head advertisement
// first, plays the video in the engine (NativeMovieViewController) or the
// system movie player (SystemMovieViewController), keeps the play position in
// the history, shows the engine's events on its overlay and moves on at the
// end. The subclasses supply the playback itself.
//
// Threads: the GUI thread, except showSubtitle (the engine's subtitle
// thread), which only posts to it. Web answers reach it through
// RequestReceiver (dropped once the screen is gone); every answer and every
// timer checks `_closed`, so nothing starts playing after the user left.
#pragma once

#include "app/content/AdEntry.h"
#include "app/content/AsyncRequestDelegate.h"
#include "app/content/Video.h"
#include "engine/pipeline/video_surface.h"
#include "ui/kit/AppScreens.h"
#include "ui/kit/ViewController.h"
#include "ui/player/OverlayPlayer.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <string>

class AlertView;
class OverlayViewController;
class QTimer;
class WellcomViewController;

class KavoMovieViewController : public ViewController,
                                public PlayerControl,
                                public OverlayPlayer,
                                public ISubtitleOverlay {
    Q_OBJECT
public:
    // Web contexts of the requests the screen makes.
    static constexpr int kContextVideoInfo = 3;
    static constexpr int kContextProgramInfo = 4;
    static constexpr int kContextPlayList = 18;
    static constexpr int kContextAdEntry = 19;
    static constexpr int kContextLiveM3u8 = 27;
    // An advertisement answer later than this plays the video without one.
    static constexpr int kAdTimeoutMs = 5000;
    // Closing this near the end marks the video as watched.
    static constexpr int kWatchedMarginMs = 5000;
    static constexpr int kProgressIntervalMs = 200;

    explicit KavoMovieViewController(QWidget* parent = nullptr);
    ~KavoMovieViewController() override;

    // Resolves a record and plays it (with its head advertisement).
    void initVideo(const VideoPtr& video);
    // Plays a record whose m3u8File is playable, without advertisement.
    virtual void playVideo(const VideoPtr& video);
    // Plays a file or address as it is (the command line).
    void playUrl(const std::string& fileOrUrl);

    void playAdEntry(const AdEntryPtr& entry);
    // Saves the position (see savePosition) and closes the playback.
    void movieClose();
    // Leaves the player: user-initiated, or at the end of playback.
    void finish(bool userInitiated) override;
    bool isClosed() const { return _closed; }
    // A subtitle line from the engine's subtitle thread: copied and handed
    // to the overlay on the GUI thread, dropped once the screen is closed.
    void showSubtitle(const std::string& text, int64_t duration_ms) override;

    VideoPtr video() const { return _video; }
    VideoPtr videoItem() const { return _videoItem; }
    // The video itself played to its end (not the advertisement, not a
    // failure, not a close by the user), and its picture at that moment.
    bool endedAtEnd() const { return _endedAtEnd; }
    QImage lastPicture() const { return _lastPicture; }
    OverlayViewController* overlay() const { return _overlay; }
    // The path now playing (the advertisement's while it plays).
    const std::string& playingPath() const { return _playingPath; }
    bool hasOpened() const { return _opened; }
    // True once the record's own video (not its advertisement) played.
    void setMiniPlay(bool mini);
    bool isMiniPlay() const { return _miniPlay; }

    // What the screen asks of whoever hosts it.
    struct Host {
        // The screen finished: remove it. `keepFullScreen`: the next video
        // follows at once, in the full-screen player.
        std::function<void(bool keepFullScreen)> close;
        std::function<void()> toggleFullScreen;
        std::function<bool()> isFullScreen;
        std::function<int()> playListCount;       // entries of the application's play list
        std::function<QStringList()> playListTitles;
        std::function<QStringList()> playListTimes;
        std::function<void(int index)> playEntry;  // after the screen closed its video
        // After the screen closed its video. `inPlace`: the next video of
        // the small player belongs to the screen around it; else the
        // application's play list, in the full-screen player when it was.
        std::function<void(bool forward, bool inPlace, bool fullScreen)> walkPlayList;
        // Plays the record again in the engine player (the system player
        // failed); the screen has closed by then.
        std::function<void(const VideoPtr&)> playWithEngine;
    };
    void setHost(Host host) { _host = std::move(host); }

    // PlayerControl (the application delegate).
    void setPaused(bool paused) override;
    bool hasAdHeadEntry() const override { return _adHeadEntry != nullptr; }
    void suspendAdvertisement() override;
    void handleAdEvent(int event) override;
    void openPauseAdvertisement() override;
    AdEntryPtr adPauseEntry() const { return _adPauseEntry; }

    // OverlayPlayer.
    bool isAdPlaying() const override { return _isAdPlaying; }
    void setFrameType(int type) override = 0;
    void playPrevious() override { walk(false); }
    void playNext() override { walk(true); }
    int playListCount() const override;
    QStringList playListTitles() const override;
    QStringList playListTimes() const override;
    void playListEntry(int index) override;
    void toggleFullScreen() override;
    bool isFullScreen() const override;
    // The volume and the mute switch live here; the subclass hands them to
    // its player (applyVolume / applyMuted).
    int volume() const override { return _volume; }
    void setVolume(int percent) override;
    bool isMuted() const override { return _muted; }
    void setMuted(bool muted) override;
    bool canDownload() const override;
    bool download() override;
    QList<SubtitleTrack> subtitleTracks() const override;
    int subtitleSelection() const override;
    QString subtitleFile() const override;
    bool canLoadSubtitles() const override;
    QString mediaFolder() const override;
    // The choice is kept for the video (see SubtitleChoices) and the line on
    // screen goes.
    bool chooseSubtitleTrack(int id) override;
    bool loadSubtitleFile(const QString& path) override;

    // Web answers (GUI thread).
    void requestComplete(const RequestResult& result, int context);
    void requestError(const Text& description, int context);

signals:
    // The video's own playback opened (not the advertisement's).
    void videoOpened();

protected:
    // The subclass plays `path` from `startSeconds`; false when it cannot
    // even start (the failure alert follows).
    virtual bool LoadVideo(const std::string& path, const std::string& subtitlePath, double startSeconds) = 0;
    // Closes the playback; no position is saved here.
    virtual void closePlayback() = 0;
    virtual bool playbackPaused() const = 0;
    virtual void applyVolume(int percent) = 0;
    virtual void applyMuted(bool muted) = 0;
    // Pictures handled so far by the current playback (shown, or skipped
    // as late), -1 when the player cannot tell.
    virtual int64_t picturesShown() const { return -1; }
    // The picture on screen now; null when the player cannot read it.
    virtual QImage grabPicture() { return {}; }
    // Subtitles of the playback: its own tracks, what shows now, and the
    // choices (false when the playback cannot take them).
    virtual QList<SubtitleTrack> playbackSubtitleTracks() const { return {}; }
    virtual int playbackSubtitleSelection() const { return kSubtitleOff; }
    virtual bool playbackTakesSubtitleFiles() const { return false; }
    virtual bool applySubtitleTrack(int) { return false; }
    virtual bool applySubtitleFile(const std::string&) { return false; }

    // Engine-independent reactions to playback events, for the subclasses.
    void onPlaying();
    void onDuration(double seconds);
    void onBuffering(int percent);
    void onEnded();
    void onFailed();
    void onUnsupportedFormat(int pixelFormat);
    void onSoundDeviceLost();
    void updateProgress();
    // While buffering is reported: whether pictures still reach the screen
    // (the badge hides) or not (it shows the last percent).
    bool picturesFlow();
    void takeKeysUnlessElsewhere();
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The record handed to the player is a live stream (a live programme or
    // cast): its playlist grows while it plays.
    bool playsLiveStream() const;
    void showPlayFailed();
    // Keeps the volume the user chose for the next video and the next run.
    void storeVolume(int percent);
    // The system player failed: the engine plays the same record, with the
    // same position rules.
    void fallBackToEngine();
    // Writes the position of the record's own video to the history: only for
    // a record with a video id whose video opened with a known duration. A
    // file or address opened by itself keeps it in MediaPositions instead.
    void savePosition();
    void startPlayback(const std::string& path, double startSeconds);
    // The video's own playback started: the subtitles chosen for it in this
    // run, else a file of its name beside it.
    void applyKeptSubtitles(const std::string& path);

    OverlayViewController* _overlay = nullptr;
    bool _opened = false;       // the current playback reached "playing"
    bool _closed = false;

private:
    int _volume = 100;
    bool _muted = false;
    void requestParts();
    void requestAdEntry();
    void adFinished();
    void walk(bool forward);
    // Closes the screen and hands over to the play list.
    void closeAndWalk(bool forward);
    void removeTemporaryFiles(const std::string& path);
    void showWaiting(bool show);
    void applyStoredVolume();

    Host _host;
    VideoPtr _video;       // the record being resolved
    VideoPtr _videoItem;   // the record handed to the player
    AdEntryPtr _adHeadEntry;
    AdEntryPtr _adPauseEntry;     // shown while the user pauses the video
    bool _pauseAdShown = false;
    bool _isAdPlaying = false;
    bool _adStarted = false;
    int _adSecondsLeft = 0;
    int _adRequest = 0;    // counts advertisement requests; a late answer is dropped
    bool _miniPlay = false;
    bool _failureShown = false;
    int _bufferPercent = 100;
    bool _lowVolumeTold = false;
    bool _endedAtEnd = false;
    QImage _lastPicture;
    int64_t _picturesAtBuffering = -1;
    int _stillTicks = 0;  // progress ticks in a row without a new picture while buffering
    // The video's playback failed (a stall the engine gave up on, a lost
    // service): its own position may since have moved anywhere, so the
    // position kept is the one the user last saw.
    bool _playbackFailed = false;
    double _shownPosition = 0;  // seconds, the video's (not the advertisement's)
    // The engine reports the pictures waiting for data: the position it
    // reports meanwhile (an entry skipped, the next one not yet playing) was
    // never seen, so the time shown stays where the pictures stopped.
    bool _buffering = false;
    bool _forwardingKey = false;  // a key on its way through the overlay
    std::string _playingPath;
    std::string _videoPath;  // the record's own playable path once known
    std::string _subtitleFile;  // the file the playback shows, when it shows one
    QTimer* _progressTimer;
    QTimer* _adTimer;        // the countdown, one second steps
    QTimer* _adWatchdog;
    QPointer<WellcomViewController> _waiting;
    QPointer<AlertView> _alert;
};
