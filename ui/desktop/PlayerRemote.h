// The player as the desktop drives it: the media keys and the session bus's
// media-player interface both come through here, so they act alike. It
// reads and drives whichever player the player screens have on screen; with
// none, every action does nothing and the state reads "stopped".
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class KavoMovieViewController;
class PlayerScreens;

class PlayerRemote {
public:
    enum class Status { Stopped, Playing, Paused };

    explicit PlayerRemote(PlayerScreens& screens);

    // The player on screen and not yet closed, or null.
    KavoMovieViewController* player() const;

    Status status() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    // A known length and the video itself (not its advertisement).
    bool canSeek() const;

    void playPause();
    void play();
    void pause();
    // Leaves the player as its back button does: the position is kept.
    void stop();
    void next();
    void previous();

    // Seconds; 0 while an advertisement plays or nothing does.
    double position() const;
    double length() const;
    // Moves to `seconds`, held inside the video; false when it cannot seek.
    bool seekTo(double seconds);

    // 0 to 100.
    int volume() const;
    void setVolume(int percent);

    // What plays: the title without its prefix, the picture's address (empty
    // when the record has none), the artists.
    QString title() const;
    QString pictureUrl() const;
    QStringList artists() const;

private:
    PlayerScreens& _screens;
};
