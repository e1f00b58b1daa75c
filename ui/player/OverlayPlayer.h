// What the overlay asks of the player under it. The player screen implements
// it; tests give the overlay a recording stand-in. GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class OverlayPlayer {
public:
    virtual ~OverlayPlayer() = default;
    // Leaves the player (the back button, Esc outside full screen).
    virtual void finish(bool userInitiated) = 0;
    virtual bool isAdPlaying() const = 0;
    virtual void handleAdEvent(int event) = 0;
    virtual void seekTo(double seconds) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual double duration() const = 0;       // seconds; 0 when unknown (live)
    virtual double mediaPosition() const = 0;  // seconds
    virtual void setFrameType(int type) = 0;
    // Previous / next through the application's play list: the current video
    // is closed (its position saved) before the list moves on.
    virtual void playPrevious() = 0;
    virtual void playNext() = 0;
    // The number of entries of the application's play list.
    virtual int playListCount() const = 0;
    // The titles of the play list's entries, and playing one of them (the
    // current video closes first).
    virtual QStringList playListTitles() const { return {}; }
    // Their lengths as the list shows them, in the same order ("" unknown).
    virtual QStringList playListTimes() const { return {}; }
    virtual void playListEntry(int) {}
    virtual void toggleFullScreen() = 0;
    virtual bool isFullScreen() const = 0;
    virtual int volume() const = 0;  // percent
    virtual void setVolume(int percent) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    // The media information text (codecs, size, rate), empty when unknown.
    virtual QString mediaInfoText() const = 0;
    // The advertisement shown while paused was clicked.
    virtual void openPauseAdvertisement() {}
    // Subtitles: the video's own tracks (an id and the name the menu shows),
    // what shows now (a track id, kSubtitleFile or kSubtitleOff), and
    // choosing. A choice is kept for the video for the rest of the run.
    static constexpr int kSubtitleOff = -1;
    static constexpr int kSubtitleFile = -2;
    struct SubtitleTrack {
        int id;
        QString name;
    };
    virtual QList<SubtitleTrack> subtitleTracks() const { return {}; }
    virtual int subtitleSelection() const { return kSubtitleOff; }
    // The file shown, when one is (its name for the menu).
    virtual QString subtitleFile() const { return {}; }
    // Whether a subtitle file can be shown with what plays now.
    virtual bool canLoadSubtitles() const { return false; }
    // Where the file dialog for subtitles opens: the local video's folder.
    virtual QString mediaFolder() const { return {}; }
    // False when nothing took the choice (nothing plays, an advertisement).
    virtual bool chooseSubtitleTrack(int) { return false; }
    virtual bool loadSubtitleFile(const QString&) { return false; }

    // Queues the video for download; false when it cannot be.
    virtual bool canDownload() const = 0;
    virtual bool download() = 0;
};
