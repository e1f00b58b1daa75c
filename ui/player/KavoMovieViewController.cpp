/*
 * The player screen turns a video record into something the engine can play and then plays it. A
 * record is resolved in one of several ways: straight from its own address, through a live-address
 * request, or through video-info and part-list requests that write a playlist file. A head
 * advertisement can then run through the same startPlayback path before the video does. Engine
 * events and a progress timer drive the overlay, the advertisement countdown and the buffering
 * badge. On close the position is saved, the player's temporary playlist is removed and the host
 * callbacks decide what comes next. `_closed` stops every later answer or event once the screen
 * has finished, and `_isAdPlaying` switches each step between advertisement and video behaviour.
 */
#include "ui/player/KavoMovieViewController.h"

#include "app/content/Notifications.h"
#include "app/content/PlayItem.h"
#include "app/content/Setting.h"
#include "app/content/WebApi.h"
#include "app/download/DownloadHelper.h"
#include "app/download/Downloading.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Log.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/Kit.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/kit/StringTable.h"
#include "ui/kit/Toast.h"
#include "ui/player/EngineCloser.h"
#include "ui/player/GLViewController.h"
#include "ui/player/MediaPositions.h"
#include "ui/player/OverlayViewController.h"
#include "ui/player/PlayerPaths.h"
#include "ui/player/SubtitleChoices.h"
#include "ui/player/WellcomViewController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <optional>

namespace {

// The setting that keeps the player's volume, in percent.
constexpr const char* VOLUME_SETTING = "playerVolume";
// Used when no volume setting is stored yet.
constexpr int DEFAULT_VOLUME = 100;

}  // namespace

// Builds the overlay, the waiting view and three timers. The progress timer drives updateProgress,
// the one-second timer counts the advertisement down, and the single-shot watchdog gives up on an
// advertisement request that gets no answer.
KavoMovieViewController::KavoMovieViewController(QWidget* parent) : ViewController(parent)
{
    kit::nameWidget(this, QStringLiteral("playerScreen"), QStringLiteral("播放器"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    _overlay = new OverlayViewController(this, this);
    _waiting = new WellcomViewController(this);
    _waiting->hide();
    _progressTimer = new QTimer(this);
    _progressTimer->setInterval(kProgressIntervalMs);
    connect(_progressTimer, &QTimer::timeout, this, &KavoMovieViewController::updateProgress);
    _adTimer = new QTimer(this);
    _adTimer->setInterval(1000);
    // One tick takes a second off the countdown, never going below zero. A 5-second advertisement
    // shows 4, 3, 2, 1, 0 and then stays at 0 until its end event arrives.
    connect(_adTimer, &QTimer::timeout, this, [this] {
        if (_closed || !_isAdPlaying)
            return;
        _adSecondsLeft = std::max(0, _adSecondsLeft - 1);
        _overlay->showAdvertisement(_adSecondsLeft);
    });
    _adWatchdog = new QTimer(this);
    _adWatchdog->setSingleShot(true);
    _adWatchdog->setInterval(kAdTimeoutMs);
    connect(_adWatchdog, &QTimer::timeout, this, [this] {
        if (_closed)
            return;
        platform::logLine("advertisement timed out; playing the video");
        // requestAdEntry's callbacks compare their captured serial with _adRequest, so this
        // increment makes them drop any answer that arrives after the timeout.
        _adRequest++;  // a later answer is dropped
        adFinished();
    });
}

KavoMovieViewController::~KavoMovieViewController() = default;

// Keeps the overlay and the waiting view covering the whole screen at every size.
void KavoMovieViewController::resizeEvent(QResizeEvent* event)
{
    ViewController::resizeEvent(event);
    _overlay->setGeometry(rect());
    if (_waiting)
        _waiting->setGeometry(rect());
}

// Starting sets the geometry again so the waiting view fits the current rect; nothing happens on a
// screen without a waiting view.
void KavoMovieViewController::showWaiting(bool show)
{
    if (!_waiting)
        return;
    if (show) {
        _waiting->setGeometry(rect());
        _waiting->start();
    } else {
        _waiting->stop();
    }
}

void KavoMovieViewController::setMiniPlay(bool mini)
{
    _miniPlay = mini;
    _overlay->setMiniPlay(mini);
}

// --- Resolving a record ---

void KavoMovieViewController::initVideo(const VideoPtr& video)
{
    // A null record, or a screen that has already finished, is ignored.
    if (!video || _closed)
        return;
    _video = video;
    _overlay->setTitle(QString::fromStdString(PlayerPaths::titleWithoutPrefix(textOrEmpty(video->title))));
    if (video->rid <= 0)
        showWaiting(true);
    // A playlist of the player's own that a closing player still holds may
    // be on its way out: look at it once that close is done.
    const std::string ownPlaylist = textOrEmpty(video->m3u8File);
    if (PlayerPaths::isOwnTemporaryPlaylist(ownPlaylist)) {
        const std::string folder = GLViewController::jobFolderFor(ownPlaylist);
        // A temporary playlist's folder that a closing engine still holds is looked at only once
        // that close is done. initVideo runs again then, and the QPointer drops the call if the
        // screen is gone by that time.
        if (EngineCloser::instance().busy(folder)) {
            QPointer<KavoMovieViewController> self(this);
            EngineCloser::instance().whenFree(folder, this, [self, video] {
                if (self)
                    self->initVideo(video);
            });
            return;
        }
    }
    // Every answer comes back through this receiver, and the context number passed with each
    // request picks the case in requestComplete or requestError.
    auto receiver = RequestReceiver<KavoMovieViewController>::make(
        this, [](KavoMovieViewController* self, const RequestResult& r, int c) { self->requestComplete(r, c); },
        [](KavoMovieViewController* self, const Text& e, int c) { self->requestError(e, c); });

    // The checks run in a fixed order: a live record with an end time asks for its live address, a
    // livecast plays as it is, an upload id gets its upload address, an id-less record is
    // resolved, and a record with an id goes on to its history and parts.
    if (video->rid > 0 && video->endTime) {
        showWaiting(true);
        WebApi::getLiveVideoM3u8(video->rid, receiver, kContextLiveM3u8);
        return;
    }
    if (video->livecastId > 0) {
        playVideo(video);
        return;
    }
    if (!isEmptyText(video->scid)) {
        video->m3u8File = Setting::getUploadUrl(*video->scid);
        playVideo(video);
        return;
    }
    // For an id-less record, a LiveVideo with its own address plays from the start. Anything else
    // asks the service for video info, which is expected to yield an id before requestParts runs.
    if (video->videoId <= 0) {
        if (auto live = std::dynamic_pointer_cast<LiveVideo>(video); live && !isEmptyText(live->m3u8_url)) {
            video->m3u8File = live->m3u8_url;
            video->playPosition = 0;
            playVideo(video);
            return;
        }
        const Text url = video->isManualProgram() ? video->playUrl : video->videoInfoUrl;
        if (isEmptyText(url)) {
            platform::logLine("no address to resolve the video");
            showPlayFailed();
            return;
        }
        const int context = video->isProgram() ? kContextProgramInfo : kContextVideoInfo;
        WebApi::getVideoInfo(context, url, receiver, context);
        return;
    }

    // A video with an id: its history entry gives the resume position.
    std::optional<VideoList> history = DatabaseHelper().getVideos(2);
    VideoPtr stored;
    if (history)
        for (const VideoPtr& entry : *history)
            if (entry && entry->videoId == video->videoId) {
                stored = entry;
                break;
            }
    if (PlayerPaths::playsDirectly(textOrEmpty(video->m3u8File))) {
        // A playlist already on disk (a download, a prepared playlist) or a
        // web address plays as it is, without asking the service.
        if (stored)
            video->playPosition = stored->playPosition;
        playVideo(video);
        return;
    }
    // The stored entry takes over from the record with its address cleared, so the part list
    // writes a fresh playlist for it. Without a stored entry the record is used as it is.
    if (stored) {
        stored->m3u8File.reset();
        _video = stored;
    }
    requestParts();
}

void KavoMovieViewController::requestParts()
{
    auto receiver = RequestReceiver<KavoMovieViewController>::make(
        this, [](KavoMovieViewController* self, const RequestResult& r, int c) { self->requestComplete(r, c); },
        [](KavoMovieViewController* self, const Text& e, int c) { self->requestError(e, c); });
    // The answer arrives under kContextPlayList, which writes the playlist and then asks for the
    // advertisement.
    WebApi::getPlayList(_video->videoId, receiver, kContextPlayList);
}

// Reads the duration field as milliseconds and turns it into whole seconds for the advertisement
// address: "125000" gives 125. An empty or non-numeric field gives 0.
void KavoMovieViewController::requestAdEntry()
{
    if (_closed || !_video)
        return;
    int length = 0;
    if (!isEmptyText(_video->duration))
        length = std::atoi(_video->duration->c_str()) / 1000;
    const std::string url = Setting::getAdUrl(_video->videoId, length, textOrEmpty(_video->shareUrl), "head");
    platform::logLine("adheadurl = " + url);
    // Each request gets a new serial. An answer counts only while its serial is still the latest,
    // so a newer request, the watchdog or a finish all silence the older ones.
    const int request = ++_adRequest;
    auto receiver = RequestReceiver<KavoMovieViewController>::make(
        this,
        [request](KavoMovieViewController* self, const RequestResult& r, int c) {
            if (request == self->_adRequest)
                self->requestComplete(r, c);
        },
        [request](KavoMovieViewController* self, const Text& e, int c) {
            if (request == self->_adRequest)
                self->requestError(e, c);
        });
    // The watchdog starts before the request so that a service which never answers still leads on
    // to the video.
    _adWatchdog->start();
    WebApi::getAdEntry(url, receiver, kContextAdEntry);
}

// Every case is dropped once the screen has finished or has no record.
void KavoMovieViewController::requestComplete(const RequestResult& result, int context)
{
    if (_closed || !_video)
        return;
    switch (context) {
    case kContextPlayList: {
        // A missing or empty part list cannot be played and shows the failure.
        const PlayItemList* items = std::get_if<PlayItemList>(&result);
        if (!items || items->empty()) {
            platform::logLine("show video list error: no parts");
            showPlayFailed();
            return;
        }
        // The same video closed a moment ago: its engine and the removal of
        // its files still hold the playlist's folder. Write there once they
        // are done, or the removal takes the new playlist too.
        const std::string folder =
            GLViewController::jobFolderFor(PlayerPaths::temporaryPlaylistPath(_video->videoId));
        if (EngineCloser::instance().busy(folder)) {
            QPointer<KavoMovieViewController> self(this);
            // The answer is copied into the callback and handled again once the folder is free.
            EngineCloser::instance().whenFree(folder, this, [self, result, context] {
                if (self)
                    self->requestComplete(result, context);
            });
            return;
        }
        // A playlist left by an earlier run may list expired part addresses:
        // write it anew unless a download keeps it.
        PlayerPaths::removeStalePlaylist(_video->videoId);
        int duration = 0;
        // An empty path means the playlist file could not be written. Otherwise the record takes
        // the new playlist, its title without the prefix and the duration string.
        Text path = PlayItem::toM3U8File(*items, _video->videoId, duration);
        if (!path) {
            platform::logLine("Failed to create m3u8File");
            showPlayFailed();
            return;
        }
        _video->m3u8File = path;
        _video->title = PlayerPaths::titleWithoutPrefix(textOrEmpty(_video->title));
        _video->duration = std::to_string(duration);
        DatabaseHelper db;
        // The history row is replaced rather than added, so the video keeps a single row. The
        // advertisement request follows, and the video plays after it.
        db.deleteVideo(_video->videoId, _video->videoInfoUrl, 2);
        db.insertVideo(*_video, 2);
        requestAdEntry();
        return;
    }
    case kContextVideoInfo:
    case kContextProgramInfo: {
        // The id comes from a detail answer or from the first entry of a list answer. Without an
        // id above 0 the video fails.
        int videoId = 0;
        if (const VideoDetailPtr* detail = std::get_if<VideoDetailPtr>(&result); detail && *detail)
            videoId = (*detail)->videoId;
        else if (const VideoList* list = std::get_if<VideoList>(&result); list && !list->empty() && list->front())
            videoId = list->front()->videoId;
        if (videoId <= 0) {
            showPlayFailed();
            return;
        }
        _video->videoId = videoId;
        requestParts();
        return;
    }
    case kContextLiveM3u8: {
        // An empty or missing live address fails the video.
        const Text* url = std::get_if<Text>(&result);
        if (!url || isEmptyText(*url)) {
            showPlayFailed();
            return;
        }
        _video->m3u8File = *url;
        // Only an address that names its end can have ended.
        std::optional<int64_t> end = PlayerPaths::liveEndTime(**url);
        // An address end earlier than the record's end time means the broadcast is over. The toast
        // shows for a second before finish(true), which closes without moving on to a next video.
        if (end && _video->endTime && *end < *_video->endTime) {
            showWaiting(false);
            Toast::show(QStringLiteral("直播已结束"), Toast::Centre, this);
            QTimer::singleShot(1000, this, [this] { finish(true); });
            return;
        }
        showWaiting(true);
        requestAdEntry();
        return;
    }
    case kContextAdEntry: {
        // Only a valid entry at position "head" plays as an advertisement. A "pause" entry is kept
        // for setPaused, and anything else (a null entry, an invalid one, another position) goes
        // straight to the video through event 2.
        _adWatchdog->stop();
        const AdEntryPtr* entry = std::get_if<AdEntryPtr>(&result);
        const std::string pos = entry && *entry && (*entry)->isValid() ? textOrEmpty((*entry)->pos) : "";
        if (pos == "head") {
            _adHeadEntry = *entry;
            playAdEntry(*entry);
            return;
        }
        // A pause advertisement waits for the user to pause the video.
        if (pos == "pause")
            _adPauseEntry = *entry;
        handleAdEvent(2);
        return;
    }
    default: return;
    }
}

void KavoMovieViewController::requestError(const Text& description, int context)
{
    if (_closed)
        return;
    platform::logLine("show video list error: " + textOrEmpty(description));
    // A failed advertisement request plays the video, while a failed request of any other context
    // shows the failure.
    if (context == kContextAdEntry) {
        // No advertisement is no reason not to play the video.
        _adWatchdog->stop();
        handleAdEvent(2);
        return;
    }
    showPlayFailed();
}

// --- Advertisement ---

void KavoMovieViewController::playAdEntry(const AdEntryPtr& entry)
{
    // The countdown starts at the entry's length and runs only once onPlaying sees the
    // advertisement's pictures. Downloading stays off while it plays.
    if (_closed || !entry)
        return;
    _isAdPlaying = true;
    _adStarted = false;
    _adSecondsLeft = entry->length;
    _overlay->showAdvertisement(-1);
    _overlay->setDownloadEnabled(false);
    // The advertisement plays from 0 through the same path as the video. Its address differs from
    // _videoPath, so startPlayback applies no kept subtitles to it.
    startPlayback(textOrEmpty(entry->ref), 0);
}

// The head entry's tracking sees the event first. Then, going by the callers: 0 marks the
// advertisement as started, 1 (its end) and 2 (its failure or absence) move on to the video, and 3
// stops the countdown.
void KavoMovieViewController::handleAdEvent(int event)
{
    if (_adHeadEntry)
        _adHeadEntry->handleEvent(event);
    switch (event) {
    case 0: _adStarted = false; break;
    case 1:
    case 2: adFinished(); break;
    case 3: _adTimer->stop(); break;
    default: break;
    }
}

// Stops and hides the countdown without ending the advertisement; nothing here starts it again.
void KavoMovieViewController::suspendAdvertisement()
{
    _adTimer->stop();
    _overlay->hideAdvertisement();
}

// Clearing the head entry keeps later events from reaching its tracking. The timers stop here so
// that no countdown or timeout outlives the advertisement.
void KavoMovieViewController::adFinished()
{
    _adWatchdog->stop();
    _adTimer->stop();
    _adHeadEntry.reset();
    _overlay->hideAdvertisement();
    if (_isAdPlaying) {
        // The advertisement's position is not the video's: close without
        // saving it.
        _progressTimer->stop();
        // closePlayback is used rather than movieClose, so savePosition never records the
        // advertisement's position as the video's.
        closePlayback();
    }
    _isAdPlaying = false;
    if (_closed || !_video)
        return;
    // A screen that finished during the advertisement plays nothing afterwards.
    playVideo(_video);
}

// --- Playing ---

void KavoMovieViewController::playVideo(const VideoPtr& video)
{
    if (_closed || !video)
        return;
    // A record without an address shows the failure instead of opening nothing.
    const std::string path = textOrEmpty(video->m3u8File);
    if (path.empty()) {
        showPlayFailed();
        return;
    }
    // Clearing the flag before startPlayback lets the video take its kept subtitles, its position
    // saving and downloading.
    _isAdPlaying = false;
    _video = video;
    // _videoItem is the record the running video belongs to; positions, subtitle choices and the
    // download all key on it.
    _videoItem = video;
    _videoPath = path;
    _overlay->setTitle(QString::fromStdString(PlayerPaths::titleWithoutPrefix(textOrEmpty(video->title))));
    platform::NotificationCenter::defaultCenter().post(Notifications::kPlayVideo, {},
                                                       {{Notifications::kPlayVideoKey, video}});
    _overlay->setDownloadEnabled(canDownload());
    // The stored position is in milliseconds: 90500 starts the video at 90.5 s. A position of 0 or
    // -1 starts it at 0.
    const double start = video->playPosition > 0 ? video->playPosition / 1000.0 : 0;
    _overlay->showBufferProgress(video->playPosition > 0 ? 100 : 0);
    startPlayback(path, start);
}

// The title is the last segment of the path: "/a/b/movie.mp4" gives "movie.mp4". A path that ends
// in a slash, or has no slash at all, keeps the whole string.
void KavoMovieViewController::playUrl(const std::string& fileOrUrl)
{
    auto video = std::make_shared<Video>();
    video->m3u8File = fileOrUrl;
    std::string title = fileOrUrl;
    if (auto slash = title.find_last_of('/'); slash != std::string::npos && slash + 1 < title.size())
        title = title.substr(slash + 1);
    video->title = title;
    // A file or address of its own resumes where it was left.
    video->playPosition = MediaPositions::positionOf(MediaPositions::keyOf(*video));
    playVideo(video);
}

// Resets the per-start state before opening. A failed LoadVideo goes through onFailed, so a broken
// advertisement still leads on to the video.
void KavoMovieViewController::startPlayback(const std::string& path, double startSeconds)
{
    _opened = false;
    _playbackFailed = false;
    _buffering = false;
    _shownPosition = startSeconds;
    _playingPath = path;
    showWaiting(false);
    _overlay->setMaxProgress(0);
    _overlay->setProgress(startSeconds);
    _subtitleFile.clear();
    _overlay->hideSubtitle();
    if (!LoadVideo(path, "", startSeconds)) {
        onFailed();
        return;
    }
    // Subtitles belong to the video only, never to an advertisement.
    if (path == _videoPath && !_isAdPlaying)
        applyKeptSubtitles(path);
    // The stored volume is applied at each start, the advertisement's included, and the progress
    // timer starts only after a successful open.
    applyStoredVolume();
    _progressTimer->start();
}

// A kept choice wins over the sidecar file. A sidecar is looked for only when no choice is kept
// and the playback takes subtitle files.
void KavoMovieViewController::applyKeptSubtitles(const std::string& path)
{
    // The engine keeps a choice made before the video plays for then.
    if (std::optional<SubtitleChoices::Choice> kept =
            _videoItem ? SubtitleChoices::find(SubtitleChoices::keyOf(*_videoItem)) : std::nullopt) {
        switch (kept->kind) {
        case SubtitleChoices::Choice::Off: applySubtitleTrack(kSubtitleOff); break;
        case SubtitleChoices::Choice::Track: applySubtitleTrack(kept->track); break;
        case SubtitleChoices::Choice::File:
            if (applySubtitleFile(kept->path))
                _subtitleFile = kept->path;
            break;
        }
        return;
    }
    if (!playbackTakesSubtitleFiles())
        return;
    const std::string sidecar = SubtitleChoices::sidecarFor(path);
    if (!sidecar.empty() && applySubtitleFile(sidecar)) {
        platform::logLine("subtitles beside the video: " + sidecar);
        _subtitleFile = sidecar;
    }
}

QList<OverlayPlayer::SubtitleTrack> KavoMovieViewController::subtitleTracks() const
{
    // After closing and during an advertisement there are no tracks and the selection is off.
    if (_closed || _isAdPlaying)
        return {};
    return playbackSubtitleTracks();
}

int KavoMovieViewController::subtitleSelection() const
{
    if (_closed || _isAdPlaying)
        return kSubtitleOff;
    return playbackSubtitleSelection();
}

QString KavoMovieViewController::subtitleFile() const
{
    // The file's path is reported only while a file is the selection.
    return subtitleSelection() == kSubtitleFile ? QString::fromStdString(_subtitleFile) : QString();
}

// Files load only into the video itself, never into an advertisement or another path.
bool KavoMovieViewController::canLoadSubtitles() const
{
    return !_closed && !_isAdPlaying && !_videoPath.empty() && _playingPath == _videoPath &&
           playbackTakesSubtitleFiles();
}

// A web address has no folder. Otherwise this gives the directory of the video: "/v/a.mp4" gives
// "/v".
QString KavoMovieViewController::mediaFolder() const
{
    if (_videoPath.empty() || PlayerPaths::isWebAddress(_videoPath))
        return {};
    return QFileInfo(QString::fromStdString(_videoPath)).absolutePath();
}

// A successful switch clears any file and its shown line. A negative id is kept as Off, anything
// else as that track, under the record's key.
bool KavoMovieViewController::chooseSubtitleTrack(int id)
{
    if (_closed || _isAdPlaying || _playingPath != _videoPath || !applySubtitleTrack(id))
        return false;
    _subtitleFile.clear();
    _overlay->hideSubtitle();
    SubtitleChoices::Choice choice;
    choice.kind = id >= 0 ? SubtitleChoices::Choice::Track : SubtitleChoices::Choice::Off;
    choice.track = id;
    if (_videoItem)
        SubtitleChoices::keep(SubtitleChoices::keyOf(*_videoItem), choice);
    return true;
}

// The path is made absolute before loading, so the kept choice names the same file again at the
// next start.
bool KavoMovieViewController::loadSubtitleFile(const QString& path)
{
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    if (path.isEmpty() || !canLoadSubtitles() || !applySubtitleFile(file))
        return false;
    platform::logLine("subtitles from " + file);
    _subtitleFile = file;
    _overlay->hideSubtitle();
    SubtitleChoices::Choice choice;
    choice.kind = SubtitleChoices::Choice::File;
    choice.path = file;
    if (_videoItem)
        SubtitleChoices::keep(SubtitleChoices::keyOf(*_videoItem), choice);
    return true;
}

// A stored value is clamped, so 150 plays at 100; a missing value plays at DEFAULT_VOLUME.
void KavoMovieViewController::applyStoredVolume()
{
    std::optional<int> stored = DatabaseHelper().getSettingValue(VOLUME_SETTING);
    const int volume = stored ? std::clamp(*stored, 0, 100) : DEFAULT_VOLUME;
    // The stored value is the one just read: writing it back (setVolume
    // would) is a second database round trip on the GUI thread per start.
    _volume = volume;
    applyVolume(volume);
    _overlay->setVolumeIcon(volume, _muted);
    // Once a screen: the advertisement and the video after it are one start.
    if (volume == 0 && !_lowVolumeTold) {
        _lowVolumeTold = true;
        (new AlertView(QString(), QStringLiteral("当前音量很低哦!"), nullptr, QStringLiteral("确定"), {}))->show();
    }
}

// The value is clamped first, so 120 becomes 100, and the database is written only when the value
// changes.
void KavoMovieViewController::setVolume(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent != _volume)
        storeVolume(percent);
    _volume = percent;
    applyVolume(_volume);
}

void KavoMovieViewController::setMuted(bool muted)
{
    _muted = muted;
    applyMuted(muted);
}

// Updates the setting when it exists and creates it otherwise.
void KavoMovieViewController::storeVolume(int percent)
{
    DatabaseHelper db;
    if (db.getSettingValue(VOLUME_SETTING))
        db.updataSetting(VOLUME_SETTING, percent);
    else
        db.setSetting(VOLUME_SETTING, percent);
}

// The pause advertisement's tracking is told 0 as it shows and 1 as it goes, only when the shown
// state changes, so repeated pauses report nothing twice.
void KavoMovieViewController::setPaused(bool paused)
{
    if (_closed)
        return;
    _overlay->setPaused(paused);
    // The pause advertisement, over the video's own pause only; its
    // tracking reports when it shows and when it goes.
    const bool show = paused && _adPauseEntry && !_isAdPlaying && _opened;
    if (show != _pauseAdShown && _adPauseEntry)
        _adPauseEntry->handleEvent(show ? 0 : 1);
    _pauseAdShown = show;
    _overlay->showPauseAdvertisement(show);
}

// Event 3 goes to the pause entry only while its advertisement shows.
void KavoMovieViewController::openPauseAdvertisement()
{
    if (_adPauseEntry && _pauseAdShown)
        _adPauseEntry->handleEvent(3);
}

// Runs on each progress tick and does nothing while the overlay is paused.
void KavoMovieViewController::updateProgress()
{
    if (_closed || _overlay->paused())
        return;
    // A playlist's length may become known only after it started.
    const double total = duration();
    // The maximum changes only for a difference of at least half a second: 100.3 against 100 keeps
    // 100.
    if (total > 0 && std::abs(total - _overlay->maxProgress()) >= 0.5)
        _overlay->setMaxProgress(total);
    // While buffering, the position holds still until picturesFlow finds pictures moving.
    if (_buffering && !picturesFlow())
        return;
    const double position = mediaPosition();
    _overlay->setProgress(position);
    // The last position shown for the video is kept for savePosition after a failure.
    if (!_isAdPlaying && _opened)
        _shownPosition = position;
    // The countdown starts on the first tick after the advertisement started, if onPlaying did not
    // already start it.
    if (_isAdPlaying && _adStarted && !_adTimer->isActive())
        _adTimer->start();
}

// --- Events ---

void KavoMovieViewController::onPlaying()
{
    // Any playing event ends buffering. The overlay drops its pause mark when the engine is not
    // paused.
    _buffering = false;
    _overlay->showBufferProgress(100);
    if (_overlay->paused() && !playbackPaused())
        _overlay->setPaused(false);
    // What follows runs once per start.
    if (_opened)
        return;
    _opened = true;
    takeKeysUnlessElsewhere();
    if (duration() > 0)
        _overlay->setMaxProgress(duration());
    if (_isAdPlaying) {
        handleAdEvent(0);  // the advertisement started: its tracking
        _adStarted = true;
        _overlay->showAdvertisement(_adSecondsLeft);
        _adTimer->start();
    } else {
        emit videoOpened();
    }
}

// Another control counts only when it is visible, can take focus, and is neither this screen, one
// of its children, nor one of its ancestors.
void KavoMovieViewController::takeKeysUnlessElsewhere()
{
    // Checked as the pictures start, once the screen around is in place: the
    // keys then drive the player without a click on the picture, unless the
    // user is in another control (a text field, a row, a tab).
    QWidget* focused = QApplication::focusWidget();
    const bool elsewhere = focused && focused != this && !isAncestorOf(focused) && !focused->isAncestorOf(this) &&
                           focused->isVisible() && focused->focusPolicy() != Qt::NoFocus;
    if (!elsewhere && isVisible())
        _overlay->setFocus(Qt::OtherFocusReason);
}

void KavoMovieViewController::onDuration(double seconds)
{
    // The overlay's maximum follows the duration the engine reports.
    _overlay->setMaxProgress(seconds);
}

// The count of pictures shown now becomes the baseline that picturesFlow compares against.
void KavoMovieViewController::onBuffering(int percent)
{
    platform::logLine("************position************* = " + std::to_string(percent));
    _buffering = percent < 100;
    _bufferPercent = percent;
    _picturesAtBuffering = picturesShown();
    _stillTicks = 0;
    // A live stream reports its queue refilling while the pictures already
    // queued still play: the badge waits for the next progress tick to see
    // whether pictures really stopped.
    if (!_buffering || _picturesAtBuffering < 0 || !_opened)
        _overlay->showBufferProgress(percent);
}

// With a baseline of 500: one tick at 512 has moved, so the count of still ticks is 0 and the
// badge shows 100. Next tick at 512 gives 1, still flowing. The tick after gives 2, a stall, so
// the badge shows the buffer percent and the progress holds still.
bool KavoMovieViewController::picturesFlow()
{
    const int64_t shown = picturesShown();
    if (shown < 0 || !_opened) {
        _overlay->showBufferProgress(_bufferPercent);
        return false;
    }
    // Pictures handled (shown, or skipped when late) since the last tick.
    // Two ticks in a row without one are a stall; a busy machine may let a
    // single tick pass without a picture while they still flow.
    const bool moved = shown > _picturesAtBuffering;
    _picturesAtBuffering = shown;
    _stillTicks = moved ? 0 : _stillTicks + 1;
    const bool stalled = _stillTicks >= 2;
    _overlay->showBufferProgress(stalled ? _bufferPercent : 100);
    return !stalled;
}

// The advertisement's end plays the video. The video's end finishes as not user-initiated, which
// may lead on to the next one.
void KavoMovieViewController::onEnded()
{
    platform::logLine("======PLAYEVENT_MEDIA_END occored.");
    if (_isAdPlaying) {
        handleAdEvent(1);
        return;
    }
    finish(false);
}

// A failed advertisement plays the video. For the video, _playbackFailed makes savePosition use
// the last shown position and keeps finish from moving on to a next video.
void KavoMovieViewController::onFailed()
{
    platform::logLine("======error occored.");
    if (_isAdPlaying) {
        // A broken advertisement must not keep the video from playing.
        handleAdEvent(2);
        return;
    }
    _playbackFailed = true;
    _progressTimer->stop();
    movieClose();
    showPlayFailed();
}

// Only one alert shows at a time, and this one does not close the screen.
void KavoMovieViewController::onUnsupportedFormat(int pixelFormat)
{
    if (_alert)
        return;
    platform::logLine("======show error");
    const QString message =
        StringTable::localizedString(QStringLiteral("playunsupport_message"), QStringLiteral("不支持的视频格式（%1）"))
            .arg(pixelFormat);
    _alert = new AlertView(StringTable::localizedString(QStringLiteral("playfailed_title"), QStringLiteral("播放失败")),
                           message, nullptr, StringTable::localizedString(QStringLiteral("ok"), QStringLiteral("确定")),
                           {});
    _alert->show();
}

void KavoMovieViewController::onSoundDeviceLost()
{
    platform::logLine("audio route changed");
    // Losing the sound device pauses, as a user pause would.
    setPaused(true);
}

// The failure alert shows once per screen, and its button finishes as user-initiated.
void KavoMovieViewController::showPlayFailed()
{
    _buffering = false;
    showWaiting(false);
    _overlay->showBufferProgress(100);
    if (_alert || _failureShown)
        return;
    _failureShown = true;
    QPointer<KavoMovieViewController> self(this);
    _alert = new AlertView(
        StringTable::localizedString(QStringLiteral("playfailed_title"), QStringLiteral("播放失败")),
        StringTable::localizedString(QStringLiteral("playfailed_message"), QStringLiteral("视频播放失败")),
        [self](AlertView*, int) {
            if (self)
                self->finish(true);
        },
        StringTable::localizedString(QStringLiteral("playfailed_button"), QStringLiteral("确定")), {});
    _alert->setObjectName(QStringLiteral("playFailedAlert"));
    _alert->show();
}

void KavoMovieViewController::fallBackToEngine()
{
    // The record and the engine callback are copied before _host.close, so nothing of the screen
    // is read after it.
    VideoPtr video = _videoItem;
    auto playWithEngine = _host.playWithEngine;
    if (!video || !playWithEngine) {
        showPlayFailed();
        return;
    }
    // Marking the screen closed and bumping the serial drops every answer or event that arrives
    // later.
    _closed = true;
    _adWatchdog->stop();
    _adRequest++;
    if (_host.close)
        _host.close(false);
    playWithEngine(video);
}

// --- Closing ---

void KavoMovieViewController::savePosition()
{
    // A position is saved only for the video itself once its pictures have started.
    if (!_videoItem || _isAdPlaying || !_opened || _playingPath != _videoPath)
        return;
    const std::string addressKey = MediaPositions::keyOf(*_videoItem);
    if (_videoItem->videoId <= 0 && addressKey.empty())
        return;  // an id-less record would rewrite every id-less row
    const double total = duration();
    // After a failure the last shown position is used instead of asking the playback.
    const double position = _playbackFailed ? _shownPosition : mediaPosition();
    if (!(total > 0) || !std::isfinite(position) || position < 0)
        return;
    const int64_t positionMs = int64_t(std::llround(position * 1000));
    const int64_t totalMs = int64_t(std::llround(total * 1000));
    // A position within kWatchedMarginMs of the end, or past it, is stored as -1, which playVideo
    // starts from 0. Otherwise 30.4 s is stored as 30400.
    const int stored = (totalMs - positionMs <= kWatchedMarginMs || positionMs > totalMs) ? -1 : int(positionMs);
    _videoItem->playPosition = stored;
    if (!addressKey.empty())
        MediaPositions::keep(addressKey, stored);
    else
        DatabaseHelper().updateVideo(_videoItem->videoId, stored);
}

// The position is saved before closePlayback because it is read from the playback itself.
void KavoMovieViewController::movieClose()
{
    _progressTimer->stop();
    _adTimer->stop();
    if (_pauseAdShown && _adPauseEntry)
        _adPauseEntry->handleEvent(1);
    _pauseAdShown = false;
    _overlay->showPauseAdvertisement(false);
    savePosition();
    closePlayback();
    _opened = false;
}

void KavoMovieViewController::removeTemporaryFiles(const std::string& path)
{
    PlayerPaths::removeTemporaryPlaylist(path, DownloadHelper::getInstance()->getCatchManager());
}

void KavoMovieViewController::finish(bool userInitiated)
{
    if (_closed)
        return;
    const std::string path = _videoPath;
    const bool atEnd = !userInitiated;
    // Only a video that played to its end keeps its last picture, and it is grabbed before the
    // playback closes.
    if (atEnd && !_playbackFailed && !_isAdPlaying && _opened) {
        _endedAtEnd = true;
        _lastPicture = grabPicture();
    }
    movieClose();
    // Marked closed after movieClose, so the position is still saved first.
    _closed = true;
    _adWatchdog->stop();
    _adRequest++;
    showWaiting(false);
    removeTemporaryFiles(path);
    // The next video follows only a video that played to its end: the small
    // player's (the screen around it decides; an application play list of
    // one entry means there is none) with any list but one entry, a full
    // player's along a list of several.
    const int count = playListCount();
    // A list count of 1 never moves on. A count of 0 moves on only for the small player, and the
    // autoPlayNext setting must also be on.
    if (atEnd && !_playbackFailed && _host.walkPlayList && count != 1 && (_miniPlay || count > 0) &&
        DatabaseHelper().getSettingStats("autoPlayNext")) {
        closeAndWalk(true);
        return;
    }
    if (_host.close)
        _host.close(false);
}

// Moving between entries closes this playback and hands the direction to the host.
void KavoMovieViewController::walk(bool forward)
{
    if (_closed)
        return;
    // With no play list (a file from the command line) there is nowhere to
    // go; the small player's next is its screen's.
    if (!(_miniPlay && forward) && playListCount() == 0)
        return;
    // Close first: the position is saved and only one engine ever plays.
    const std::string path = _videoPath;
    movieClose();
    _closed = true;
    removeTemporaryFiles(path);
    closeAndWalk(forward);
}

void KavoMovieViewController::closeAndWalk(bool forward)
{
    // Only the small player going forward plays in place. The host closes out of full screen only
    // when the walk is not in place.
    const bool inPlace = _miniPlay && forward;
    const bool fullScreen = isFullScreen();
    auto walkPlayList = _host.walkPlayList;
    if (_host.close)
        _host.close(fullScreen && !inPlace);
    // Copied before _host.close, so nothing of the screen is read after it.
    if (walkPlayList)
        walkPlayList(forward, inPlace, fullScreen);
}

QStringList KavoMovieViewController::playListTitles() const
{
    return _host.playListTitles ? _host.playListTitles() : QStringList();
}

QStringList KavoMovieViewController::playListTimes() const
{
    return _host.playListTimes ? _host.playListTimes() : QStringList();
}

// Playing an entry of the list closes this playback, posts kCloseVideo and lets the host play that
// entry.
void KavoMovieViewController::playListEntry(int index)
{
    if (_closed)
        return;
    const std::string path = _videoPath;
    movieClose();
    _closed = true;
    removeTemporaryFiles(path);
    platform::NotificationCenter::defaultCenter().post(Notifications::kCloseVideo);
    auto playEntry = _host.playEntry;
    if (_host.close)
        _host.close(false);
    if (playEntry)
        playEntry(index);
}

int KavoMovieViewController::playListCount() const
{
    // Without a host callback the count is 1, which finish treats as having no next video.
    return _host.playListCount ? _host.playListCount() : 1;
}

void KavoMovieViewController::toggleFullScreen()
{
    if (_host.toggleFullScreen)
        _host.toggleFullScreen();
}

bool KavoMovieViewController::isFullScreen() const
{
    return _host.isFullScreen && _host.isFullScreen();
}

bool KavoMovieViewController::playsLiveStream() const
{
    // Counted as live: a livecast id, a rid, or a LiveVideo record.
    return _videoItem && (_videoItem->livecastId > 0 || _videoItem->rid > 0 ||
                          dynamic_cast<const LiveVideo*>(_videoItem.get()) != nullptr);
}

bool KavoMovieViewController::canDownload() const
{
    if (!_videoItem || _isAdPlaying)
        return false;
    const std::string path = textOrEmpty(_videoItem->m3u8File);
    // Only a playlist the player wrote itself can be handed to the queue: a
    // downloaded one is already there, a web or live stream has no end.
    return PlayerPaths::isOwnTemporaryPlaylist(path) && !PlayerPaths::endsWith(path, "/1.m3u8");
}

bool KavoMovieViewController::download()
{
    if (!canDownload())
        return false;
    const Video& v = *_videoItem;
    return DownloadHelper::getInstance()->queue(textOrEmpty(v.m3u8File), textOrEmpty(v.title), textOrEmpty(v.thumbnailUrl),
                                                v.videoId, textOrEmpty(v.videoInfoUrl), v.channelType);
}

void KavoMovieViewController::keyPressEvent(QKeyEvent* event)
{
    // Keys reach the overlay even when the screen itself has the focus. A
    // key the overlay leaves comes back here on its way to the window: it
    // goes on, once (it used to be handed to the overlay again, for ever).
    QWidget* focus = QApplication::focusWidget();
    // A key from inside the overlay, or one coming back while being forwarded, goes on to the
    // window unhandled.
    if (_forwardingKey || (focus && (focus == _overlay || _overlay->isAncestorOf(focus)))) {
        event->ignore();
        return;
    }
    // The flag catches the key's return trip, so a forwarded key is sent to the overlay only once.
    _forwardingKey = true;
    QCoreApplication::sendEvent(_overlay, event);
    _forwardingKey = false;
    // Left by the overlay, it has reached the window through this screen
    // already.
    event->accept();
}

// The text is copied into a QByteArray and shown on the screen's thread through a queued call. The
// call is dropped if the screen is gone or closed by then.
void KavoMovieViewController::showSubtitle(const std::string& text, int64_t duration_ms)
{
    QPointer<KavoMovieViewController> self(this);
    QByteArray bytes = QByteArray::fromStdString(text);
    QMetaObject::invokeMethod(
        this,
        [self, bytes, duration_ms] {
            if (self && !self->isClosed())
                self->_overlay->showSubtitle(bytes, duration_ms);
        },
        Qt::QueuedConnection);
}
