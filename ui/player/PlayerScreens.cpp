/*
 * Keeps at most one player screen and places it either inside an embedded frame or over the host
 * window, following resizes and full-screen switches. createPlayer retires the previous screen and
 * picks the system player for a web address when it is available, otherwise the native engine. It
 * hands the screen a Host of callbacks to close, switch full screen, and read or play the list
 * kept from the kPlayList notification. playerClosed releases the screen-saver inhibitor, may
 * leave full screen, and can leave an EndedCover in the frame for replay. PlayerAppScreens
 * forwards the application's calls to its own PlayerScreens.
 */
#include "ui/player/PlayerScreens.h"

#include "app/content/Notifications.h"
#include "app/download/DownloadHelper.h"
#include "app/download/Downloading.h"
#include "platform/Log.h"
#include "ui/kit/AlertView.h"
#include "ui/player/EndedCover.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/KavoMovieViewController.h"
#include "ui/player/NativeMovieViewController.h"
#include "ui/player/OverlayText.h"
#include "ui/player/OverlayViewController.h"
#include "ui/player/PlayerPaths.h"
#include "ui/player/ScreenSaverInhibitor.h"
#include "ui/player/SystemMovieViewController.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QUrl>

#include <cstdlib>

namespace {

GLViewController::ManagerSource queueManager()
{
    // The returned source asks the download helper for its catch manager each time it is called,
    // not once.
    return [] { return DownloadHelper::getInstance()->getCatchManager(); };
}

}  // namespace

PlayerScreens::PlayerScreens(QWidget* host, GLViewController::ManagerSource managerSource)
    : _host(host), _managerSource(managerSource ? std::move(managerSource) : queueManager()),
      _inhibitor(new ScreenSaverInhibitor(this))
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kPlayList, [this](const platform::Notification& note) {
            // The payload is either a VideoList, copied as it is, or a DownloadingList, which is
            // turned into videos. Null downloads are skipped.
            if (const VideoList* videos = Notifications::payloadOf<VideoList>(note, Notifications::kVideoListKey)) {
                _playListCount = int(videos->size());
                _playList = *videos;
            } else if (const DownloadingList* downloads =
                           Notifications::payloadOf<DownloadingList>(note, Notifications::kVideoListKey)) {
                _playListCount = int(downloads->size());
                _playList.clear();
                // A download plays as a video whose id is the download's
                // and whose playlist is the downloaded one.
                for (const DownloadingPtr& item : *downloads) {
                    if (!item)
                        continue;
                    auto video = std::make_shared<Video>();
                    video->videoId = item->id;
                    video->m3u8File = Downloading::getM3u8FilePath(item->id);
                    video->title = item->name;
                    video->videoInfoUrl = item->downloadVideoInfoUrl;
                    video->channelType = item->downloadType;
                    _playList.push_back(video);
                }
            }
        });
}

PlayerScreens::~PlayerScreens()
{
    // Unsubscribes before anything else, so no list notification runs into a half-destroyed
    // object. The player is then deleted at once rather than later, because the event loop may not
    // turn again.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    closePlayer();
    if (_player)
        delete _player.data();
    // The screens go when the application quits: its engines end with them,
    // and their temporary files, before the download queue and the data
    // folder are left.
    EngineCloser::instance().drain();
}

QWidget* PlayerScreens::hostWindow() const
{
    if (_host)
        return _host;
    return AlertView::hostWindow();
}

KavoMovieViewController* PlayerScreens::player() const
{
    // A screen that has closed but still awaits its deferred delete counts as no player.
    return _player && !_player->isClosed() ? _player.data() : nullptr;
}

PlayerControl* PlayerScreens::presentedPlayer()
{
    return player();
}

void PlayerScreens::closePlayer()
{
    if (_player && !_player->isClosed())
        _player->finish(true);
}

KavoMovieViewController* PlayerScreens::createPlayer(const std::string& path, QWidget* frame, bool engineOnly)
{
    // One engine at a time: the previous player saves and closes first.
    if (_player) {
        // The old screen is finished, hidden and deleted on return to the event loop, not at once.
        KavoMovieViewController* previous = _player;
        if (!previous->isClosed())
            previous->finish(true);
        previous->hide();
        previous->deleteLater();
        _player = nullptr;
    }
    QWidget* window = hostWindow();
    // Without a window or a frame, nothing is created.
    if (!window && !frame)
        return nullptr;
    delete EndedCover::in(frame);
    _frame = frame;
    _embedded = frame != nullptr;
    QWidget* parent = _embedded ? frame : window;
    KavoMovieViewController* screen = nullptr;
    // engineOnly forces the native engine; playWithEngine uses it to retry a failed system screen.
    // The system player is used only when it reports itself available.
    if (!engineOnly && SystemMovieViewController::isWebUrl(path)) {
        auto* system = new SystemMovieViewController(parent);
        if (system->isAvailable())
            screen = system;
        else
            delete system;
    }
    if (!screen)
        screen = new NativeMovieViewController(parent, _managerSource);
    _player = screen;
    // A resize of either widget reaches eventFilter, which calls placePlayer.
    if (window)
        window->installEventFilter(this);
    if (frame)
        frame->installEventFilter(this);
    // The weak pointer makes a close that arrives after the screen is gone do nothing.
    QPointer<KavoMovieViewController> weak(screen);
    KavoMovieViewController::Host host;
    host.close = [this, weak](bool keepFullScreen) {
        if (weak)
            playerClosed(weak, keepFullScreen);
    };
    host.toggleFullScreen = [this] { toggleFullScreen(); };
    host.isFullScreen = [this] { return isFullScreen(); };
    // These callbacks read the members when they are called, so a later kPlayList notification
    // changes what the screen shows.
    host.playListCount = [this] { return _playListCount; };
    host.playListTitles = [this] {
        QStringList titles;
        for (const VideoPtr& video : _playList)
            titles << QString::fromStdString(video ? PlayerPaths::titleWithoutPrefix(textOrEmpty(video->title)) : "");
        return titles;
    };
    host.playListTimes = [this] {
        QStringList times;
        for (const VideoPtr& video : _playList) {
            // Lengths are kept in milliseconds.
            const long long ms = video && !isEmptyText(video->duration) ? std::atoll(video->duration->c_str()) : 0;
            times << (ms > 0 ? OverlayText::getTimeString(double(ms) / 1000) : QString());
        }
        return times;
    };
    QPointer<QWidget> entryFrame(frame);
    host.playEntry = [this, entryFrame](int index) {
        // Bad indexes and null entries are ignored. The play is queued so the current screen
        // finishes its event before createPlayer replaces it; if the frame has gone, the entry
        // plays over the window.
        if (index < 0 || index >= int(_playList.size()) || !_playList[size_t(index)])
            return;
        VideoPtr video = _playList[size_t(index)];
        QMetaObject::invokeMethod(
            this,
            [this, entryFrame, video] {
                if (entryFrame)
                    playVideoIn(video, entryFrame);
                else
                    playVideo(video, nullptr);
            },
            Qt::QueuedConnection);
    };
    host.walkPlayList = [this](bool forward, bool inPlace, bool fullScreen) {
        // The small player's next video belongs to the detail screen around
        // it, which opens it in place.
        if (inPlace) {
            platform::NotificationCenter::defaultCenter().post(Notifications::kPlayNextMini);
            return;
        }
        // The application plays the entry at once: in full screen it covers
        // the window, as the closed one did.
        platform::NotificationCenter::defaultCenter().post(forward ? Notifications::kPlayNext
                                                                   : Notifications::kPlayPre);
        // If the notification left no open player while the window is still full screen, full
        // screen is left.
        if (fullScreen && !player() && isFullScreen())
            toggleFullScreen();
    };
    QPointer<QWidget> embedFrame(frame);
    host.playWithEngine = [this, embedFrame](const VideoPtr& video) {
        // Queued: the failed screen is still on the stack of its own event.
        QMetaObject::invokeMethod(
            this,
            [this, embedFrame, video] {
                if (KavoMovieViewController* engine = createPlayer("", embedFrame, true))
                    engine->playVideo(video);
            },
            Qt::QueuedConnection);
    };
    screen->setHost(std::move(host));
    screen->setMiniPlay(_embedded);
    placePlayer();
    // The keys go to the new player, unless the user is in another control
    // around an embedded one (a text field, a row, a button reached with
    // Tab); it asks again once its pictures start.
    QWidget* focused = QApplication::focusWidget();
    // Only matters when embedded: a visible, focusable widget outside the frame, and not around
    // it, keeps the focus.
    const bool elsewhere = _embedded && focused && focused->isVisible() && focused != frame &&
                           !focused->isAncestorOf(frame) && !frame->isAncestorOf(focused) &&
                           focused->focusPolicy() != Qt::NoFocus;
    screen->show();
    screen->raise();
    if (!elsewhere)
        screen->overlay()->setFocus(Qt::OtherFocusReason);
    // The inhibitor stays on from the opening of the video until playerClosed.
    connect(screen, &KavoMovieViewController::videoOpened, this, [this] { _inhibitor->setInhibited(true); });
    emit playerCreated(screen);
    return screen;
}

void PlayerScreens::placePlayer()
{
    if (!_player)
        return;
    if (_embedded && _frame) {
        // Reparents only when the parent differs. setParent hides the widget, so show() must
        // follow it.
        if (_player->parentWidget() != _frame) {
            _player->setParent(_frame);
            _player->show();
        }
        _player->setGeometry(_frame->rect());
    } else if (QWidget* window = hostWindow()) {
        if (_player->parentWidget() != window) {
            _player->setParent(window);
            _player->show();
        }
        _player->setGeometry(window->rect());
    }
    _player->raise();
    _player->setMiniPlay(_embedded);
}

void PlayerScreens::playerClosed(KavoMovieViewController* closed, bool keepFullScreen)
{
    // Full screen is left unless the closing screen asked to keep it.
    _inhibitor->setInhibited(false);
    if (isFullScreen() && !keepFullScreen)
        toggleFullScreen();
    // The cover appears only for a screen that played to the end, is embedded, and still sits in
    // the frame.
    if (closed->endedAtEnd() && _embedded && _frame && closed->parentWidget() == _frame)
        showEndedCover(closed);
    // An older screen was already given deleteLater in createPlayer, so only the current one is
    // removed here.
    if (closed == _player.data()) {
        closed->hide();
        closed->deleteLater();
    }
}

void PlayerScreens::showEndedCover(KavoMovieViewController* ended)
{
    // Any earlier cover is removed before the new one is built from the last picture.
    delete EndedCover::in(_frame);
    auto* cover = new EndedCover(ended->lastPicture(), _frame);
    QPointer<QWidget> frame(_frame);
    const VideoPtr video = ended->videoItem();
    connect(cover, &EndedCover::replayRequested, this, [this, frame, video] {
        // Queued: the cover goes with the new player, under its own signal.
        QMetaObject::invokeMethod(
            this,
            [this, frame, video] {
                if (frame && video)
                    playVideoIn(video, frame);
            },
            Qt::QueuedConnection);
    });
    // The keys that drove the player now replay, unless the user moved on.
    QWidget* focused = QApplication::focusWidget();
    // The cover takes the focus only if the focus was nowhere or on the ended screen or inside it.
    if (!focused || focused == ended || ended->isAncestorOf(focused))
        cover->setFocus(Qt::OtherFocusReason);
}

bool PlayerScreens::playVideo(const VideoPtr& video, ViewController*)
{
    if (!video)
        return false;
    // The playlist path only picks the system or native player; initVideo then starts it.
    KavoMovieViewController* screen = createPlayer(textOrEmpty(video->m3u8File), nullptr);
    if (!screen)
        return false;
    screen->initVideo(video);
    return true;
}

bool PlayerScreens::playVideoIn(const VideoPtr& video, QWidget* frame)
{
    if (!video || !frame)
        return false;
    KavoMovieViewController* screen = createPlayer(textOrEmpty(video->m3u8File), frame);
    if (!screen)
        return false;
    screen->initVideo(video);
    return true;
}

bool PlayerScreens::openMedia(const QString& fileOrUrl)
{
    QString path = fileOrUrl.trimmed();
    if (path.isEmpty())
        return false;
    const QUrl url(path);
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (!PlayerPaths::isWebAddress(path.toStdString()))
        path = QFileInfo(path).absoluteFilePath();
    KavoMovieViewController* screen = createPlayer(path.toStdString(), nullptr);
    if (!screen)
        return false;
    screen->playUrl(path.toStdString());
    return true;
}

bool PlayerScreens::isFullScreen() const
{
    QWidget* window = hostWindow();
    return window && window->isFullScreen();
}

void PlayerScreens::toggleFullScreen()
{
    QWidget* window = hostWindow();
    if (!window)
        return;
    if (window->isFullScreen()) {
        window->showNormal();
        // Restores the remembered fixed size and returns to the embedded place when a frame
        // exists.
        if (_windowSize.isValid())
            window->setFixedSize(_windowSize);
        if (_frame)
            _embedded = true;
    } else {
        // Remembers the size only for a fixed window (minimum equals maximum), for example
        // 1280x720. The limits are then cleared so showFullScreen can grow it, and the screen
        // moves over the window.
        _windowSize = window->minimumSize() == window->maximumSize() ? window->size() : QSize();
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        _embedded = false;
        window->showFullScreen();
    }
    placePlayer();
    // Gives the focus back to the overlay so the keys keep working after the switch.
    if (_player)
        _player->overlay()->setFocus();
}

bool PlayerScreens::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts only to a Resize of the host window or the frame while a player exists, and always
    // passes the event on.
    if (event->type() == QEvent::Resize && _player && (watched == hostWindow() || watched == _frame.data()))
        placePlayer();
    return QObject::eventFilter(watched, event);
}

// The inner PlayerScreens is built with no arguments; every call below forwards to it.
PlayerAppScreens::PlayerAppScreens() : _player(std::make_unique<PlayerScreens>()) {}

bool PlayerAppScreens::playVideo(const VideoPtr& video, ViewController* parentViewController)
{
    return _player->playVideo(video, parentViewController);
}

bool PlayerAppScreens::openMedia(const QString& fileOrUrl)
{
    return _player->openMedia(fileOrUrl);
}

PlayerControl* PlayerAppScreens::presentedPlayer()
{
    return _player->presentedPlayer();
}

void PlayerAppScreens::closePlayer()
{
    _player->closePlayer();
}
