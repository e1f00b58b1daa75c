// The player as the application delegate reaches it: plays a record in the
// window (or embedded in a frame of a detail screen, 650 x 366), opens a file
// or address from the command line, tells which player is on screen and
// closes it. One player at a time: a new video closes the previous one
// first (its position saved). Full screen is the same top-level window shown
// full screen, so the GL contexts survive the switch. While a video plays
// the screensaver is held off. GUI thread only.
//
// The application's AppScreens subclass delegates its player calls here;
// PlayerAppScreens is the subclass for an application without browse screens.
#pragma once

#include "ui/kit/AppScreens.h"
#include "ui/player/GLViewController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class KavoMovieViewController;
class ScreenSaverInhibitor;

class PlayerScreens : public QObject {
    Q_OBJECT
public:
    // `host`: the window the full player covers; null for the alert host
    // window at the time of playing.
    explicit PlayerScreens(QWidget* host = nullptr, GLViewController::ManagerSource managerSource = {});
    ~PlayerScreens() override;

    bool playVideo(const VideoPtr& video, ViewController* parentViewController);
    // Plays embedded in `frame` (the detail screen's play view); the full
    // screen button moves the player to the whole window and back.
    bool playVideoIn(const VideoPtr& video, QWidget* frame);
    bool openMedia(const QString& fileOrUrl);
    PlayerControl* presentedPlayer();
    KavoMovieViewController* player() const;
    void closePlayer();

    void toggleFullScreen();
    bool isFullScreen() const;

signals:
    // A player was created (tests watch it).
    void playerCreated(KavoMovieViewController* player);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The system player for web addresses (unless `engineOnly` or libmpv is
    // missing), else the engine player.
    KavoMovieViewController* createPlayer(const std::string& path, QWidget* frame, bool engineOnly = false);
    QWidget* hostWindow() const;
    void placePlayer();
    void playerClosed(KavoMovieViewController* player, bool keepFullScreen);
    // An embedded video ended with nothing after it: its frame keeps the
    // last picture and offers to replay.
    void showEndedCover(KavoMovieViewController* ended);

    QPointer<QWidget> _host;
    GLViewController::ManagerSource _managerSource;
    QPointer<KavoMovieViewController> _player;
    QPointer<QWidget> _frame;        // the embedding frame in mini play, else null
    bool _embedded = false;          // the player sits in _frame now
    int _playListCount = 0;          // entries of the application's play list
    VideoList _playList;             // the same as records (downloads turned into videos)
    ScreenSaverInhibitor* _inhibitor;
    QSize _windowSize;               // the window's fixed size before full screen
};

class PlayerAppScreens : public AppScreens {
public:
    PlayerAppScreens();
    bool playVideo(const VideoPtr& video, ViewController* parentViewController) override;
    bool openMedia(const QString& fileOrUrl) override;
    PlayerControl* presentedPlayer() override;
    void closePlayer() override;
    PlayerScreens& playerScreens() { return *_player; }

private:
    std::unique_ptr<PlayerScreens> _player;
};
