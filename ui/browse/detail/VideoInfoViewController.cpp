/*
 * Runs the detail screen for one video: title, embedded player area, action buttons, a three-page
 * info stack (facts, episode strip, downloadable-episode grid) and a right column that switches
 * between related videos and the comments view. initVideo and initVideoInfo reset all per-video
 * state and raise _generation. Every web answer comes back through answerReceiver into
 * requestComplete or requestError, keyed by context, and is dropped once the generation has moved
 * on. Downloads run as a chain: _currentDownloadArray queues videos, _downloadVideo is the one
 * being resolved to an id and a playlist, and each success or failure starts the next. Loading
 * another video reuses initVideo, with _playingList remembering the list it came from.
 */
#include "ui/browse/detail/VideoInfoViewController.h"

#include "app/content/Notifications.h"
#include "app/content/PlayItem.h"
#include "app/content/Utility.h"
#include "app/content/WebApi.h"
#include "app/download/DownloadHelper.h"
#include "app/download/Downloading.h"
#include "app/microblog/PGEngine.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "ui/browse/detail/DetailPictures.h"
#include "ui/browse/detail/RelativeVideoView.h"
#include "ui/browse/detail/VideoCommentsView.h"
#include "ui/browse/lists/VideoListScreen.h"
#include "ui/browse/live/LiveViewController.h"
#include "ui/browse/offline/OFFLineViewController.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/FormSheet.h"
#include "ui/kit/Kit.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/kit/Toast.h"
#include "ui/microblog/LogInButton.h"
#include "ui/microblog/PelgoController.h"
#include "ui/player/KavoMovieViewController.h"
#include "ui/player/PlayerScreens.h"
#include "ui/kit/ScreenHost.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/statvfs.h>

#include <algorithm>
#include <vector>
#include <cmath>
#include <set>

namespace {

// The checked and disabled states serve the checkable tabs, the filter bars and the episode
// buttons, which are disabled once downloaded.
const char* kButtonStyle =
    "QPushButton { background: #efe6d8; border: 1px solid #c8b49a; border-radius: 4px; color: #5a3a1e; }"
    "QPushButton:checked { background: #d9822b; color: white; }"
    "QPushButton:disabled { color: #b8a898; background: #f2ede6; }"
    "QPushButton:focus { border: 2px solid #d9822b; }";

// Being a template, styleButton returns the button's own type, so a LogInButton comes back as one.
template <typename Button>
Button* styleButton(Button* button, const QString& name, QRect frame) {
    kit::nameWidget(button, name, button->text());
    button->setFont(kit::font(15));
    button->setStyleSheet(QString::fromLatin1(kButtonStyle));
    button->setGeometry(frame);
    return button;
}

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent, QRect frame) {
    return styleButton(new QPushButton(text, parent), name, frame);
}

QString withoutPrefix(const Text& title) { return VideoCellView::listTitle(QString::fromStdString(textOrEmpty(title))); }

// Matches a downloaded playlist by its "/1.m3u8" ending; the length check keeps compare from being
// given a start position past the string. For example, "/d/42/1.m3u8" matches, and "1.m3u8", at 6
// characters, does not.
bool isLocalFile(const Text& m3u8File) {
    const std::string path = textOrEmpty(m3u8File);
    return path.size() >= 7 && path.compare(path.size() - 7, 7, "/1.m3u8") == 0;
}

// The content widget is not resized by the area, so each caller sizes it after filling it.
QScrollArea* makeStrip(QWidget* parent, const QString& name, const QString& accessibleName) {
    auto* area = new QScrollArea(parent);
    kit::nameWidget(area, name, accessibleName);
    area->verticalScrollBar()->setAccessibleName(accessibleName + QStringLiteral("滚动条"));
    area->horizontalScrollBar()->setAccessibleName(accessibleName + QStringLiteral("滚动条"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(name + QStringLiteral("Content"));
    area->setWidget(content);
    return area;
}

}  // namespace

VideoInfoViewController::VideoInfoViewController(const VideoPtr& video, ViewController* opener, PlayerScreens* player,
                                                 QWidget* parent)
    : ViewController(parent), _parentOFFViewController(opener), _player(player) {
    kit::nameWidget(this, QStringLiteral("videoInfoViewController"), QStringLiteral("视频详情"));
    setProperty("detailPanel", true);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("VideoInfoViewController { background: #f7f3ec; border: 1px solid #c8b49a; }"));
    setFocusPolicy(Qt::StrongFocus);
    resize(1004, 748);
    // The widgets must exist before initVideo fills them. The observers capture this, and the
    // destructor removes them.
    buildViews();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kPlayNextMini, [this](const platform::Notification&) { playNextMini(); });
    // A download queued elsewhere (the player's own key, the offline
    // screen) shows on this screen's buttons at once.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kDownloadingChanged, [this](const platform::Notification&) {
            // This is skipped while this screen's own download is being resolved. That path
            // disables the button when it starts, and queueDownload or downloadFailed sets it
            // again.
            if (_video && !_downloadingThisVideo)
                updateDownloadButton();
        });
    initVideo(video, false);
}

VideoInfoViewController::~VideoInfoViewController() {
    // Observers go first, so no notification reaches a screen that is halfway through destruction.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The embedded player lives in this screen's play view: it goes first,
    // its position saved.
    if (_player && _player->player() && _player->player()->isMiniPlay())
        _player->closePlayer();
}

// Places every widget at fixed coordinates inside the 1004×748 screen set in the constructor.
void VideoInfoViewController::buildViews() {
    auto* back = makeButton(QStringLiteral("返回"), QStringLiteral("backButton"), this, {10, 10, 70, 36});
    connect(back, &QPushButton::clicked, this, &VideoInfoViewController::backButtonClicked);

    _titleLabel = new QLabel(this);
    _titleLabel->setObjectName(QStringLiteral("videoTitleLabel"));
    _titleLabel->setFont(kit::font(22, true));
    _titleLabel->setStyleSheet(QStringLiteral("color: #5a3a1e;"));
    _titleLabel->setGeometry(92, 10, 780, 36);

    _loginButton = styleButton(new LogInButton(QStringLiteral("微语登录"), QStringLiteral("微语注销"), this),
                               QStringLiteral("loginButton"), {890, 10, 100, 36});

    _playView = new QWidget(this);
    _playView->setObjectName(QStringLiteral("playView"));
    _playView->setAttribute(Qt::WA_StyledBackground);
    _playView->setStyleSheet(QStringLiteral("background: #1d1a17;"));
    _playView->setGeometry(10, 56, kPlayerWidth, kPlayerHeight);

    _favouriteButton = makeButton(QStringLiteral("收藏"), QStringLiteral("favoriteButton"), this, {10, 430, 96, 34});
    _favouriteButton->setIconSize({20, 20});
    connect(_favouriteButton, &QPushButton::clicked, this, &VideoInfoViewController::favoriteButtonClicked);
    _downloadButton = makeButton(QStringLiteral("下载"), QStringLiteral("downloadButton"), this, {114, 430, 96, 34});
    connect(_downloadButton, &QPushButton::clicked, this, &VideoInfoViewController::downloadThisVideo);
    _shareButton = makeButton(QStringLiteral("分享"), QStringLiteral("shareButton"), this, {218, 430, 96, 34});
    connect(_shareButton, &QPushButton::clicked, this, &VideoInfoViewController::shareButtonClicked);
    _fullScreenButton = makeButton(QStringLiteral("全屏"), QStringLiteral("fullScreenButton"), this, {322, 430, 96, 34});
    connect(_fullScreenButton, &QPushButton::clicked, this, &VideoInfoViewController::fullScreenPlay);

    _tabBar = new QWidget(this);
    _tabBar->setObjectName(QStringLiteral("infoTabBar"));
    _tabBar->setGeometry(10, 472, 650, 32);
    const QStringList tabNames = {QStringLiteral("详情"), QStringLiteral("剧集"), QStringLiteral("下载")};
    const QStringList tabObjects = {QStringLiteral("infoTab"), QStringLiteral("episodeTab"),
                                    QStringLiteral("downloadTab")};
    for (int i = 0; i < 3; ++i) {
        QPushButton* tab = makeButton(tabNames[i], tabObjects[i], _tabBar, {i * 104, 0, 96, 30});
        tab->setCheckable(true);
        // The tab tags run from 1 to 3 while selectTab takes 0 to 2; the code that checks tabs
        // compares a tag with the index plus one.
        kit::setTag(tab, i + 1);
        connect(tab, &QPushButton::clicked, this, [this, i] { selectTab(i); });
    }

    // The stack's pages are added in this order: facts, episodes, downloads. They are switched by
    // widget, not by index.
    _infoStack = new QStackedWidget(this);
    _infoStack->setGeometry(10, 508, 650, 232);

    _infoView = new QWidget;
    _infoView->setObjectName(QStringLiteral("infoView"));
    _factsLabel = new QLabel(_infoView);
    _factsLabel->setObjectName(QStringLiteral("factsLabel"));
    _factsLabel->setFont(kit::font(14));
    _factsLabel->setStyleSheet(QStringLiteral("color: #5a3a1e;"));
    _factsLabel->setGeometry(0, 0, 440, 86);
    _factsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _factsLabel->setWordWrap(true);
    _scoreLabel = new QLabel(_infoView);
    _scoreLabel->setObjectName(QStringLiteral("scoreLabel"));
    _scoreLabel->setFont(kit::font(20, true));
    _scoreLabel->setStyleSheet(QStringLiteral("color: #d9822b;"));
    _scoreLabel->setGeometry(450, 0, 200, 28);
    _scoreIcons = new QWidget(_infoView);
    _scoreIcons->setObjectName(QStringLiteral("scoreIcons"));
    _scoreIcons->setGeometry(440, 32, 210, 20);
    _descriptionLabel = new QLabel(_infoView);
    _descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    _descriptionLabel->setFont(kit::font(14));
    _descriptionLabel->setStyleSheet(QStringLiteral("color: #6b5a48;"));
    _descriptionLabel->setWordWrap(true);
    _descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _descriptionLabel->setGeometry(0, 92, 650, 136);
    _infoStack->addWidget(_infoView);

    _episodeView = new QWidget;
    _episodeView->setObjectName(QStringLiteral("episodeView"));
    _episodeBars = new QWidget(_episodeView);
    _episodeBars->setGeometry(0, 0, 650, 56);
    _episodeStrip = makeStrip(_episodeView, QStringLiteral("episodeStrip"), QStringLiteral("剧集"));
    _episodeStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _episodeStrip->setGeometry(0, 58, 650, 174);
    // Arrows over the strip's ends: where more episodes are, and a click
    // scrolls by three cells.
    for (bool forward : {false, true}) {
        auto* arrow = new QToolButton(_episodeView);
        arrow->setObjectName(forward ? QStringLiteral("episodeRightArrow") : QStringLiteral("episodeLeftArrow"));
        arrow->setAccessibleName(forward ? QStringLiteral("后面的剧集") : QStringLiteral("前面的剧集"));
        arrow->setArrowType(forward ? Qt::RightArrow : Qt::LeftArrow);
        arrow->setAutoRaise(true);
        arrow->setCursor(Qt::PointingHandCursor);
        arrow->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0, 0, 0, 90); border: none; }"
                                            "QToolButton:hover { background: rgba(0, 0, 0, 140); }"));
        connect(arrow, &QToolButton::clicked, this, [this, forward] {
            QScrollBar* bar = _episodeStrip->horizontalScrollBar();
            // kEpisodeStep is the distance between cells, so one click moves three cells.
            // QScrollBar clamps the new value to its range, so the ends simply stop.
            bar->setValue(bar->value() + (forward ? 3 : -3) * kEpisodeStep);
        });
        (forward ? _episodeRightArrow : _episodeLeftArrow) = arrow;
    }
    // Both signals re-place the arrows, so each arrow's visibility follows scrolling and changes
    // in the content's width.
    connect(_episodeStrip->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &VideoInfoViewController::placeEpisodeArrows);
    connect(_episodeStrip->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &VideoInfoViewController::placeEpisodeArrows);
    _infoStack->addWidget(_episodeView);

    _downloadView = new QWidget;
    _downloadView->setObjectName(QStringLiteral("downloadView"));
    _downloadBars = new QWidget(_downloadView);
    _downloadBars->setGeometry(0, 0, 650, 56);
    _downloadGrid = makeStrip(_downloadView, QStringLiteral("downloadGrid"), QStringLiteral("可下载的剧集"));
    _downloadGrid->setGeometry(0, 58, 650, 136);
    _spaceLabel = new QLabel(_downloadView);
    _spaceLabel->setObjectName(QStringLiteral("storageLabel"));
    _spaceLabel->setFont(kit::font(13));
    _spaceLabel->setGeometry(0, 200, 160, 28);
    auto* fullBar = new QWidget(_downloadView);
    fullBar->setAttribute(Qt::WA_StyledBackground);
    fullBar->setStyleSheet(QStringLiteral("background: #e4dccf; border-radius: 3px;"));
    fullBar->setGeometry(160, 208, 300, 12);
    _spaceBar = new QWidget(fullBar);
    _spaceBar->setObjectName(QStringLiteral("storageUsedBar"));
    _spaceBar->setAttribute(Qt::WA_StyledBackground);
    _spaceBar->setStyleSheet(QStringLiteral("background: #d9822b; border-radius: 3px;"));
    _downloadChosenButton =
        makeButton(QStringLiteral("下载所选"), QStringLiteral("downloadEpisodesButton"), _downloadView, {530, 198, 110, 32});
    connect(_downloadChosenButton, &QPushButton::clicked, this, &VideoInfoViewController::downloadChosenEpisodes);
    _infoStack->addWidget(_downloadView);

    // Tags 15 and 16 are what showRelatedOrComments tells apart; 16 means comments.
    _relatedButton = makeButton(QStringLiteral("相关视频"), QStringLiteral("relatedButton"), this, {672, 56, 156, 34});
    _relatedButton->setCheckable(true);
    kit::setTag(_relatedButton, 15);
    connect(_relatedButton, &QPushButton::clicked, this, [this] { showRelatedOrComments(15); });
    _commentButton = makeButton(QStringLiteral("评论"), QStringLiteral("commentButton"), this, {834, 56, 156, 34});
    _commentButton->setCheckable(true);
    kit::setTag(_commentButton, 16);
    connect(_commentButton, &QPushButton::clicked, this, [this] { showRelatedOrComments(16); });

    _relatedList = makeStrip(this, QStringLiteral("relatedList"), QStringLiteral("相关视频列表"));
    // Room for the rows and the scroll bar beside them.
    _relatedList->setGeometry(670, 96, kRowWidth + 16, 644);
    _relatedList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The comments share the related list's place, and showRelatedOrComments shows one of the two
    // at a time.
    _comments = new VideoCommentsView(this);
    _comments->setGeometry(670, 96, VideoCommentsView::kWidth, 644);
    _comments->hide();
}

// isInfo is true when another video is loaded into this screen; the running player is then closed
// before the new one starts.
void VideoInfoViewController::initVideo(const VideoPtr& video, bool isInfo) {
    if (!video)
        return;
    if (isInfo) {
        if (_player)
            _player->closePlayer();
    }
    _video = video;
    _favouriteId = video->videoId;
    // _favouriteId is fixed here, at open, and never follows ids filled in later. A positive rid
    // or livecastId marks a live stream.
    _isLive = video->rid > 0 || video->livecastId > 0;
    // From an offline opener, _videoInfoUrl comes from the video here, even when it is empty.
    // Otherwise refreshRelateView sets it, and only when the video has a detail address.
    if (qobject_cast<OFFLineViewController*>(_parentOFFViewController.data()))
        _videoInfoUrl = textOrEmpty(video->videoInfoUrl);
    initVideoInfo();
}

bool VideoInfoViewController::isLocal() const { return _video && isLocalFile(_video->m3u8File); }

bool VideoInfoViewController::canFavourite() const {
    // A record with neither id nor detail address has no key of its own: it
    // would match (and delete) every other such favourite.
    return _video && !isLocal() && (_favouriteId > 0 || !isEmptyText(_video->videoInfoUrl));
}

bool VideoInfoViewController::canDownload() const {
    // A live stream never ends, so it cannot be kept.
    return _video && !isLocal() && !_isLive;
}

void VideoInfoViewController::initVideoInfo() {
    // Two layers keep old answers out: pending requests are cancelled, and any receiver made
    // before this point carries an older generation.
    BrowseHost::cancelAllRequests();
    ++_generation;
    // The previous video's pending downloads belong to it, not to this one.
    _downloadVideo.reset();
    _currentDownloadArray.clear();
    _downloadingThisVideo = false;
    _chosenEpisodes.clear();
    // With the chain emptied, this puts the chosen-episodes button back to its idle text and
    // enables it.
    showDownloadChainState();
    _videoInfo.reset();
    _videoLikeList.clear();
    _currentInfoClickType = 0;
    _currentYear = _currentMonth = 0;

    _titleLabel->setText(withoutPrefix(_video->title));
    setTitle(_titleLabel->text());
    _factsLabel->clear();
    _descriptionLabel->clear();
    _scoreLabel->clear();
    _scoreLabel->hide();
    _scoreIcons->hide();
    // The tab bar is hidden before placeInfoStack, so the stack starts in the tab bar's room until
    // a detail shows tabs again.
    _tabBar->hide();
    placeInfoStack();
    _infoStack->setCurrentWidget(_infoView);
    kit::cleanView(_relatedList->widget(), true);
    // The comments view is reset for the new video. The related side is selected, and the comment
    // button is turned off for programmes and live streams, where showRelatedOrComments then falls
    // back to related.
    _comments->reset(_video->isProgram());
    showRelatedOrComments(15);
    _commentButton->setEnabled(!_video->isProgram() && !_isLive);
    _channelType = _video->channelType;
    updateFavouriteButton();
    updateDownloadButton();
    _shareButton->setEnabled(true);

    // The related list, and the detail request it may send, come before playback starts.
    refreshRelateView();
    startPlayback();
}

void VideoInfoViewController::startPlayback() {
    if (_player)
        _player->playVideoIn(_video, _playView);
}

// Every answer of the web clients comes back through requestComplete and
// requestError by its context; one for a video shown before is dropped.
std::shared_ptr<AsyncRequestDelegate> VideoInfoViewController::answerReceiver() {
    // Each lambda keeps the generation current when the receiver was made, so one made before the
    // next initVideoInfo drops its answer.
    return RequestReceiver<VideoInfoViewController>::make(
        this,
        [generation = _generation](VideoInfoViewController* self, const RequestResult& r, int c) {
            if (generation == self->_generation)
                self->requestComplete(r, c);
        },
        [generation = _generation](VideoInfoViewController* self, const Text&, int c) {
            if (generation == self->_generation)
                self->requestError(c);
        });
}

// With a detail address, the detail is requested and the related list waits for showVideoInfo.
// Without one, the list comes from, in order: the injected source, the finished downloads for a
// local video, or the opener's list.
void VideoInfoViewController::refreshRelateView() {
    if (!isEmptyText(_video->videoInfoUrl)) {
        _videoInfoUrl = *_video->videoInfoUrl;
        WebApi::getVideoInfo(_video->isProgram() ? 4 : 3, _video->videoInfoUrl, answerReceiver(), kDetail);
        return;
    }
    if (_relatedSource) {
        _videoLikeList = _relatedSource();
    } else if (isLocal()) {
        _videoLikeList = finishedDownloads();
    } else {
        _videoLikeList = openerList();
    }
    showRelativeVideos(_videoLikeList);
}

// An empty function clears the injected source; refreshRelateView and showVideoInfo then go back
// to their own choice.
void VideoInfoViewController::setRelatedVideos(std::function<VideoList()> source) {
    _relatedSource = std::move(source);
    // Rows already listed from the opener give way at once; otherwise the
    // detail's answer lists them.
    if (_relatedSource && _video && (isEmptyText(_video->videoInfoUrl) || _videoInfo)) {
        _videoLikeList = _relatedSource();
        showRelativeVideos(_videoLikeList);
    }
}

// Downloads whose record videoOf cannot turn into a video are left out.
VideoList VideoInfoViewController::finishedDownloads() {
    VideoList finished;
    for (const auto& downloading : Downloading::getDownloading(3))
        if (VideoPtr v = RelativeVideoView::videoOf(*downloading))
            finished.push_back(v);
    return finished;
}

// The list depends on what kind of screen opened this one. If none matches, it is the host's
// current video list when that holds one, or empty.
VideoList VideoInfoViewController::openerList() const {
    if (auto* list = qobject_cast<VideoListScreen*>(_parentOFFViewController.data()))
        return list->videoList();
    // A programme opened from the guide lists what is on air beside it.
    if (auto* live = qobject_cast<LiveViewController*>(_parentOFFViewController.data()))
        return VideoList(live->videoNowLiveList().begin(), live->videoNowLiveList().end());
    // An offline opener of type 1 lists the favourites, stored under the same kind 1 the favourite
    // button uses; its other types list finished downloads.
    if (auto* offline = qobject_cast<OFFLineViewController*>(_parentOFFViewController.data())) {
        if (offline->offLineType() == 1) {
            auto favourites = DatabaseHelper().getVideos(1);
            return favourites ? *favourites : VideoList();
        }
        return finishedDownloads();
    }
    if (auto* host = BrowseHost::host())
        if (const auto* list = std::get_if<VideoList>(&host->getVideoList()))
            return *list;
    return {};
}

void VideoInfoViewController::requestComplete(const RequestResult& result, int context) {
    switch (context) {
    // A result that holds no detail is shown like a failed request: empty facts and the opener's
    // list.
    case kDetail: {
        const auto* detail = std::get_if<VideoDetailPtr>(&result);
        showVideoInfo(detail ? *detail : nullptr);
        break;
    }
    case kRelated:
        // Related videos with channel type 0 take this video's, so their cells and any favourite
        // made from them carry it.
        if (const auto* videos = std::get_if<VideoList>(&result)) {
            _videoLikeList = *videos;
            for (const VideoPtr& v : _videoLikeList)
                if (v && v->channelType == 0)
                    v->channelType = _channelType;
            showRelativeVideos(_videoLikeList);
        }
        break;
    case kIdByDetail:
    case kIdByProgramDetail: {
        const auto* detail = std::get_if<VideoDetailPtr>(&result);
        // An answer that comes after the chain has been emptied is ignored. A missing detail or an
        // id below 1 fails this episode; a usable id goes on to fetch the playlist.
        if (!_downloadVideo)
            break;
        if (!detail || !*detail || (*detail)->videoId < 1) {
            downloadFailed(_downloadVideo);
            break;
        }
        _downloadVideo->videoId = (*detail)->videoId;
        WebApi::getPlayList(_downloadVideo->videoId, answerReceiver(), kDownloadPlayList);
        break;
    }
    case kDownloadPlayList:
        downloadPlayListArrived(result);
        break;
    default:
        break;
    }
}

// A failed related request is ignored, and the list shown stays as it was.
void VideoInfoViewController::requestError(int context) {
    switch (context) {
    case kDetail:
        showVideoInfo(nullptr);  // the facts stay empty; the related list comes from the opener
        break;
    case kIdByDetail:
    case kIdByProgramDetail:
    case kDownloadPlayList:
        if (_downloadVideo)
            downloadFailed(_downloadVideo);
        break;
    default:
        break;
    }
}

void VideoInfoViewController::showVideoInfo(const VideoDetailPtr& detail) {
    _videoInfo = detail;
    _infoStack->setCurrentWidget(_infoView);
    _currentInfoClickType = 0;
    // The related list: the injected source wins. Without it, a missing detail, a non-programme or
    // a local video fills the list from the opener if it is empty. A remote programme with a
    // detail waits for the kRelated answer instead.
    if (_relatedSource) {
        _videoLikeList = _relatedSource();
        showRelativeVideos(_videoLikeList);
    } else if (!detail || !_video->isProgram() || isLocal()) {
        if (_videoLikeList.empty())
            _videoLikeList = openerList();
        showRelativeVideos(_videoLikeList);
    }
    if (detail) {
        if (_video->isProgram() && !isLocal()) {
            _channelType = _video->channelType;
            if (!isEmptyText(detail->relativeVideoUrl) && !_relatedSource)
                WebApi::getReleativeVideoList(detail->relativeVideoUrl, _channelType, answerReceiver(), kRelated);
            // A series' episodes are posted as the play list, for whoever listens for kPlayList.
            if (!detail->getChildVideos().empty()) {
                platform::NotificationCenter::defaultCenter().post(
                    Notifications::kPlayList, this, {{Notifications::kVideoListKey, detail->getChildVideos()}});
            }
        }
        if (!isEmptyText(detail->title))
            _titleLabel->setText(withoutPrefix(detail->title));
        // The comment thread gets the detail's channel and news id. The text a reply shares is the
        // title and the share address on two lines.
        _comments->setThread(textOrEmpty(detail->channel), textOrEmpty(detail->newsid),
                             QStringLiteral("%1\n%2").arg(QString::fromStdString(textOrEmpty(detail->title)),
                                                          QString::fromStdString(textOrEmpty(detail->shareUrl))));
    }
    showScore();
    showVideoMessage();
    // Tabs show for a local video with more than one child, or for a remote programme that is not
    // a film. For example, a local video with a single child shows none.
    const bool tabs = detail && (isLocal() ? detail->getChildVideos().size() > 1
                                           : _video->isProgram() && _video->channelType != kFilmCode);
    _tabBar->setVisible(tabs);
    placeInfoStack();
    // Tag 1 is the facts tab, in step with _currentInfoClickType 0 set above.
    for (QPushButton* tab : _tabBar->findChildren<QPushButton*>())
        tab->setChecked(kit::tagOf(tab) == 1);
}

void VideoInfoViewController::placeInfoStack() {
    // Without the tab bar the facts move up into its room instead of
    // leaving a gap under the buttons.
    const int top = _tabBar->isVisibleTo(this) ? 508 : 474;
    // The stack always ends at y 740: 232 high under the tab bar, 266 without it.
    _infoStack->setGeometry(10, top, 650, 740 - top);
}

void VideoInfoViewController::showVideoMessage() {
    const Video& source = _videoInfo ? static_cast<const Video&>(*_videoInfo) : *_video;
    auto text = [](const Text& t) { return QString::fromStdString(textOrEmpty(t)).trimmed(); };
    QStringList lines;
    // A programme with a detail lists type, year, director and cast; the director and cast lines
    // appear even when empty. Everything else lists type, duration and play count, each only when
    // it has a value.
    if (_video->isProgram() && _videoInfo) {
        if (!text(source.type).isEmpty())
            lines << QStringLiteral("类型: %1").arg(text(source.type));
        if (_videoInfo->year > 0)
            lines << QStringLiteral("年份: %1").arg(_videoInfo->year);
        lines << QStringLiteral("导演: %1").arg(text(_videoInfo->director));
        lines << QStringLiteral("主演: %1").arg(text(source.artist));
    } else {
        if (!text(source.type).isEmpty())
            lines << QStringLiteral("类型: %1").arg(text(source.type));
        if (!text(source.duration).isEmpty())
            lines << QStringLiteral("时长: %1").arg(text(source.duration));
        if (_videoInfo && _videoInfo->playTimes > 0)
            lines << QStringLiteral("播放: %1").arg(_videoInfo->playTimes);
    }
    _factsLabel->setText(lines.join(QLatin1Char('\n')));
    // The description starts under the facts (and under the score, which
    // takes the facts' right side), and has the rest of the area.
    const int factsHeight = lines.isEmpty() ? 0 : _factsLabel->heightForWidth(_factsLabel->width());
    // The description starts 10 below the facts, or at 60 when the score is shown, whichever is
    // lower. For example, 54-high facts with a score give max(64, 60) = 64, and no facts with a
    // score give 60.
    const int top = std::max(lines.isEmpty() ? 0 : factsHeight + 10, _scoreLabel->isVisibleTo(this) ? 60 : 0);
    _descriptionLabel->setGeometry(0, top, 650, _infoStack->height() - top - 4);
    const QString description = text(source.description);
    QFontMetrics metrics(_descriptionLabel->font());
    // Cut to what the label holds, with an ellipsis, rather than clip mid-line.
    QString shown = description;
    const int maxHeight = _descriptionLabel->height();
    // Each pass removes max(1, size/20) + 1 characters, including any earlier ellipsis, then adds
    // one. For example, 200 characters become 189 + "…" = 190, then 180 + "…" = 181, until the
    // text fits.
    while (!shown.isEmpty() &&
           metrics.boundingRect(QRect(0, 0, _descriptionLabel->width(), 100000), Qt::TextWordWrap, shown).height() >
               maxHeight)
        shown = shown.left(shown.size() - std::max<qsizetype>(1, shown.size() / 20) - 1) + QStringLiteral("…");
    _descriptionLabel->setText(shown);
}

// Non-finite scores count as 0, and every score is clamped to 0–10 before it is split. For
// example, 7.46 gives whole 7, tenth lround(4.6) = 5, and "7.5".
QString VideoInfoViewController::scoreText(double score) {
    score = std::clamp(std::isfinite(score) ? score : 0.0, 0.0, 10.0);
    const int whole = int(score);
    const int tenth = int(std::lround((score - whole) * 10)) % 10;
    return QStringLiteral("%1.%2分").arg(whole).arg(tenth);
}

std::vector<QString> VideoInfoViewController::scoreIcons(double score) {
    score = std::clamp(std::isfinite(score) ? score : 0.0, 0.0, 10.0);
    const int whole = int(score);
    // The list always has ten names: one full icon per whole point, one half icon when the tenth
    // rounds to non-zero below 10, and empty icons for the rest. For example, 7.3 gives 7 full, 1
    // half and 2 empty.
    const bool half = int(std::lround((score - whole) * 10)) % 10 != 0 && whole < 10;
    std::vector<QString> icons(size_t(whole), QStringLiteral("1_score"));
    if (half)
        icons.push_back(QStringLiteral("0_5_score"));
    while (icons.size() < 10)
        icons.push_back(QStringLiteral("0_score"));
    return icons;
}

void VideoInfoViewController::showScore() {
    qDeleteAll(_scoreIcons->findChildren<QLabel*>(Qt::FindDirectChildrenOnly));
    if (!_video->isProgram() || !_videoInfo) {
        _scoreLabel->hide();
        _scoreIcons->hide();
        return;
    }
    // atof turns an empty or non-numeric score into 0, which shows ten empty icons. The icons sit
    // 21 apart.
    const double score = std::atof(textOrEmpty(_videoInfo->score).c_str());
    _scoreLabel->setText(scoreText(score));
    int x = 0;
    for (const QString& name : scoreIcons(score)) {
        auto* icon = new QLabel(_scoreIcons);
        icon->setObjectName(name);
        icon->setPixmap(DetailPictures::picture(name));
        icon->setGeometry(x, 0, 20, 20);
        x += 21;
    }
    _scoreLabel->show();
    _scoreIcons->show();
}

void VideoInfoViewController::showRelativeVideos(const VideoList& videos) {
    QWidget* content = _relatedList->widget();
    kit::cleanView(content, true);
    int y = 0;
    int tag = 1;
    QWidget* marked = nullptr;
    // When a programme is opened from a list screen, no row is marked as playing.
    const bool markNone = _video->isProgram() && _parentOFFViewController &&
                          _parentOFFViewController->inherits("VideoListScreen");
    std::vector<RelativeVideoView*> rows;
    for (const VideoPtr& item : videos) {
        if (!item)
            continue;
        auto* row = new RelativeVideoView(this, content);
        // Tags count only the rows made, from 1 in list order, so null entries take no tag.
        kit::setTag(row, tag++);
        row->showVideo(item);
        row->move(0, y);
        row->show();
        // Only the first row that matches the shown video is marked.
        if (!markNone && !marked && isShownVideo(*item)) {
            row->setPlaying(true);
            marked = row;
        }
        rows.push_back(row);
        y += row->height();
    }
    content->resize(kRowWidth, std::max(y, 1));
    // Two rows of what came before stay in view above the playing one, cut
    // at a row's edge rather than through a row.
    if (marked) {
        // For example, a playing row at index 5 scrolls to the top of row 3, and one at index 1
        // scrolls to row 0.
        const size_t index = size_t(std::find(rows.begin(), rows.end(), marked) - rows.begin());
        _relatedList->verticalScrollBar()->setValue(rows[index < 2 ? 0 : index - 2]->y());
    }
}

bool VideoInfoViewController::isShownVideo(const Video& item) const {
    // A video chosen from a list may not know its id until its detail has
    // come: it is then the same record, or the same detail address.
    if (&item == _video.get())
        return true;
    if (item.videoId > 0 && _video->videoId > 0)
        return item.videoId == _video->videoId;
    // Without both ids, a match needs a non-empty equal detail address and an equal title.
    return !isEmptyText(item.videoInfoUrl) && item.videoInfoUrl == _video->videoInfoUrl && item.title == _video->title;
}

VideoPtr VideoInfoViewController::favouriteRecord() const {
    // Keyed by what the video was opened with: the player fills in an id it
    // resolves later, and a key that changes under the button would store
    // the same video twice and never find it again.
    auto record = std::make_shared<Video>(*_video);
    record->videoId = _favouriteId;
    if (_video->isProgram() && !_videoInfoUrl.empty())
        record->videoInfoUrl = _videoInfoUrl;
    record->channelType = _channelType;
    return record;
}

// A disabled button always shows the not-stored state. The lookup uses favouriteRecord, the same
// key the click inserts and deletes with.
void VideoInfoViewController::updateFavouriteButton() {
    const bool enabled = canFavourite();
    _favouriteButton->setEnabled(enabled);
    bool stored = false;
    if (enabled) {
        const VideoPtr record = favouriteRecord();
        stored = DatabaseHelper().checkVideo(record->videoId, record->videoInfoUrl, 1);
    }
    _favouriteButton->setIcon(DetailPictures::picture(stored ? QStringLiteral("live_hot_star") : QStringLiteral("icon_fav")));
    _favouriteButton->setText(stored ? QStringLiteral("已收藏") : QStringLiteral("收藏"));
    _favouriteButton->setProperty("favourite", stored);
}

// The button is also disabled when a download already exists for the same playlist path or the
// same positive video id.
void VideoInfoViewController::updateDownloadButton() {
    bool enabled = canDownload();
    if (enabled && !isEmptyText(_video->m3u8File) && Downloading::getDownloadingByUrl(*_video->m3u8File))
        enabled = false;
    if (enabled && _video->videoId > 0) {
        for (const auto& d : Downloading::getDownloading())
            if (d && d->downloadVideoId == _video->videoId)
                enabled = false;
    }
    _downloadButton->setEnabled(enabled);
}

// Each click toggles: an existing record is deleted, otherwise one is inserted. The change is
// announced on a later pass of the main loop, with a null sender if the screen has gone by then.
void VideoInfoViewController::favoriteButtonClicked() {
    if (!canFavourite())
        return;
    DatabaseHelper db;
    const VideoPtr record = favouriteRecord();
    if (db.checkVideo(record->videoId, record->videoInfoUrl, 1)) {
        db.deleteVideo(record->videoId, record->videoInfoUrl, 1);
        showToast(QStringLiteral("取消收藏"));
    } else {
        showToast(db.insertVideo(*record, 1) ? QStringLiteral("收藏成功") : QStringLiteral("收藏失败"));
    }
    updateFavouriteButton();
    QPointer<VideoInfoViewController> self(this);
    platform::runOnMain([self] {
        platform::NotificationCenter::defaultCenter().post(Notifications::kOfflineCollectChanged, self.data());
    });
}

// The picture comes from the first episode when there is one, then from the video, then from the
// detail; otherwise the string is empty.
QString VideoInfoViewController::thumbnailForDownload() const {
    if (_videoInfo && !_videoInfo->getChildVideos().empty() && _videoInfo->getChildVideos().front() &&
        !isEmptyText(_videoInfo->getChildVideos().front()->thumbnailUrl))
        return QString::fromStdString(*_videoInfo->getChildVideos().front()->thumbnailUrl);
    if (!isEmptyText(_video->thumbnailUrl))
        return QString::fromStdString(*_video->thumbnailUrl);
    return _videoInfo ? QString::fromStdString(textOrEmpty(_videoInfo->thumbnailUrl)) : QString();
}

void VideoInfoViewController::downloadThisVideo() {
    if (!_video) {
        showToast(QStringLiteral("视频不能下载"));
        return;
    }
    if (!canDownload()) {
        showToast(QStringLiteral("视频不能下载"));
        return;
    }
    // A video without an id that already has a playlist path is queued straight from that file.
    if (_video->videoId <= 0 && !isEmptyText(_video->m3u8File)) {
        queueDownload(_video, QString::fromStdString(*_video->m3u8File), true);
        return;
    }
    // The playback playlist may not be written yet, and the player keeps its
    // own: a download fetches its own playlist, under a context of its own.
    _downloadButton->setEnabled(false);
    // The chain is made to hold this video alone; resolveNextDownload starts it unless an episode
    // is already being resolved.
    _currentDownloadArray.clear();
    _currentDownloadArray.push_back(_video);
    _downloadingThisVideo = true;
    resolveNextDownload();
}

void VideoInfoViewController::downloadChosenEpisodes() {
    const VideoList all = episodes();
    VideoList chosen;
    // Positions are 1-based into the full episode list, and those out of range or pointing at null
    // are skipped. Each copy carries this video's channel type.
    for (int position : _chosenEpisodes)
        if (position >= 1 && position <= int(all.size()) && all[size_t(position - 1)]) {
            VideoPtr copy = std::make_shared<Video>(*all[size_t(position - 1)]);
            copy->channelType = _video->channelType;
            chosen.push_back(copy);
        }
    if (chosen.empty()) {
        showToast(QStringLiteral("请添加下载..."));
        return;
    }
    // Chosen buttons are unchecked and disabled so they cannot be queued twice; downloadFailed
    // enables them again.
    for (QPushButton* button : _downloadGrid->widget()->findChildren<QPushButton*>())
        if (button->isChecked()) {
            button->setChecked(false);
            button->setEnabled(false);
        }
    _chosenEpisodes.clear();
    // The chain starts only from idle; otherwise the new episodes wait behind the running ones.
    const bool idle = !_downloadVideo && _currentDownloadArray.empty();
    _currentDownloadArray.insert(_currentDownloadArray.end(), chosen.begin(), chosen.end());
    showToast(QStringLiteral("下载中..."));
    if (idle)
        resolveNextDownload();
    showDownloadChainState();
}

void VideoInfoViewController::showDownloadChainState() {
    // While chosen episodes are still being resolved and queued the button
    // says so and takes no second choice.
    const bool busy = (_downloadVideo || !_currentDownloadArray.empty()) && !_downloadingThisVideo;
    _downloadChosenButton->setText(busy ? QStringLiteral("下载中...") : QStringLiteral("下载所选"));
    _downloadChosenButton->setEnabled(!busy);
}

// The arrows live in the episode view's coordinates, 24×40 and centred on the pictures' middle,
// with the right arrow ending at the strip's right edge.
void VideoInfoViewController::placeEpisodeArrows() {
    const QRect strip = _episodeStrip->geometry();
    const QScrollBar* bar = _episodeStrip->horizontalScrollBar();
    // Across the cells' pictures, which fill the top of the strip.
    const int middle = strip.top() + 60;
    _episodeLeftArrow->setGeometry(strip.left(), middle - 20, 24, 40);
    _episodeRightArrow->setGeometry(strip.right() - 23, middle - 20, 24, 40);
    // The left arrow hides at the start and the right one at the end; a strip that cannot scroll
    // shows neither.
    _episodeLeftArrow->setVisible(bar->value() > 0);
    _episodeRightArrow->setVisible(bar->value() < bar->maximum());
    _episodeLeftArrow->raise();
    _episodeRightArrow->raise();
}

// Resolves one video at a time. The front entry becomes _downloadVideo but stays in the array
// until downloadPlayListArrived or downloadFailed removes it.
void VideoInfoViewController::resolveNextDownload() {
    showDownloadChainState();
    if (_downloadVideo || _currentDownloadArray.empty())
        return;
    _downloadVideo = _currentDownloadArray.front();
    // A known id goes straight to the playlist request.
    if (_downloadVideo->videoId >= 1) {
        WebApi::getPlayList(_downloadVideo->videoId, answerReceiver(), kDownloadPlayList);
        return;
    }
    const VideoPtr& owner = _downloadVideo;
    // Without an id, the id is read from a detail: a manual programme's play address, or otherwise
    // the detail address. Having neither fails the episode at once.
    const Text url = owner->isManualProgram() ? owner->playUrl : owner->videoInfoUrl;
    if (isEmptyText(url)) {
        downloadFailed(_downloadVideo);
        return;
    }
    // The context equals the detail type, so requestComplete routes both kinds to the same
    // id-reading branch.
    const int type = owner->isProgram() && !owner->isManualProgram() ? kIdByProgramDetail : kIdByDetail;
    WebApi::getVideoInfo(type, url, answerReceiver(), type);
}

void VideoInfoViewController::downloadPlayListArrived(const RequestResult& result) {
    if (!_downloadVideo)
        return;
    const auto* items = std::get_if<PlayItemList>(&result);
    int duration = 0;
    // The playlist items are written to a local playlist file under the episode's id; no items, or
    // no file written, fails the episode.
    const Text path = items && !items->empty() ? PlayItem::toM3U8File(*items, _downloadVideo->videoId, duration) : Text();
    if (isEmptyText(path)) {
        platform::logLine("Failed to create m3u8File");
        downloadFailed(_downloadVideo);
        return;
    }
    VideoPtr episode = _downloadVideo;
    // It counts as this screen's own video only while that download is running and the episode is
    // the same record as _video.
    queueDownload(episode, QString::fromStdString(*path), _downloadingThisVideo && episode == _video);
    // The front is removed only when it is still this episode.
    if (!_currentDownloadArray.empty() && _currentDownloadArray.front() == episode)
        _currentDownloadArray.erase(_currentDownloadArray.begin());
    _downloadVideo.reset();
    resolveNextDownload();
}

void VideoInfoViewController::queueDownload(const VideoPtr& video, const QString& m3u8File, bool isThisVideo) {
    // This screen's own video gets the picture chosen by thumbnailForDownload; an episode uses its
    // own.
    const std::string thumbnail = isThisVideo ? thumbnailForDownload().toStdString() : textOrEmpty(video->thumbnailUrl);
    const bool queued = DownloadHelper::getInstance()->queue(m3u8File.toStdString(), textOrEmpty(video->title),
                                                             thumbnail, video->videoId, _videoInfoUrl, _channelType);
    // After its own video is queued, the button stays disabled, and a failed queue enables it
    // again.
    if (isThisVideo) {
        _downloadingThisVideo = false;
        _downloadButton->setEnabled(!queued);
    }
    showToast(queued ? QStringLiteral("添加下载成功") : QStringLiteral("添加下载失败"));
}

void VideoInfoViewController::downloadFailed(const VideoPtr& episode) {
    // One episode that cannot be resolved must not end the chain: say which
    // one failed, let it be chosen again, and go on with the next.
    showToast(QStringLiteral("添加下载失败：%1").arg(withoutPrefix(episode->title)));
    if (episode == _video && _downloadingThisVideo) {
        _downloadingThisVideo = false;
        _downloadButton->setEnabled(canDownload());
    }
    const VideoList all = episodes();
    // The grid buttons of the failed episode are found by position, video id and title, and
    // enabled again.
    for (QPushButton* button : _downloadGrid->widget()->findChildren<QPushButton*>()) {
        const int position = kit::tagOf(button);
        if (position >= 1 && position <= int(all.size()) && all[size_t(position - 1)] &&
            all[size_t(position - 1)]->videoId == episode->videoId && all[size_t(position - 1)]->title == episode->title)
            button->setEnabled(true);
    }
    if (!_currentDownloadArray.empty() && _currentDownloadArray.front() == episode)
        _currentDownloadArray.erase(_currentDownloadArray.begin());
    _downloadVideo.reset();
    resolveNextDownload();
}

VideoList VideoInfoViewController::episodes() const {
    return _videoInfo ? _videoInfo->getChildVideos() : VideoList();
}

// Episodes are filed one day (86400 seconds) before their publish time, in local time. For
// example, a publish time early on March 1 files under February. A missing time files under {0,
// 0}.
std::pair<int, int> VideoInfoViewController::filingMonth(const Video& episode) {
    if (!episode.pubTime)
        return {0, 0};
    const QDate date = QDateTime::fromSecsSinceEpoch(*episode.pubTime - 86400).date();
    return {date.year(), date.month()};
}

// Keeps only episodes filed under exactly this year and month; {0, 0} gathers those with no
// publish time.
VideoList VideoInfoViewController::episodesOf(const VideoList& episodes, int year, int month) {
    VideoList shown;
    for (const VideoPtr& e : episodes)
        if (e && filingMonth(*e) == std::make_pair(year, month))
            shown.push_back(e);
    return shown;
}

void VideoInfoViewController::selectTab(int tab) {
    for (QPushButton* button : _tabBar->findChildren<QPushButton*>())
        button->setChecked(kit::tagOf(button) == tab + 1);
    // The buttons are checked before this early return, so clicking the current tab again still
    // leaves it checked.
    if (tab == _currentInfoClickType)
        return;
    _currentInfoClickType = tab;
    if (tab == 0) {
        _infoStack->setCurrentWidget(_infoView);
        return;
    }
    // The filter starts at the first episode's month, the way the filter
    // itself files episodes, so that first episode is always among them.
    const VideoList all = episodes();
    // With no episodes, or a null first one, the filter is {0, 0}.
    const std::pair<int, int> first = all.empty() || !all.front() ? std::make_pair(0, 0) : filingMonth(*all.front());
    _currentYear = first.first;
    _currentMonth = first.second;
    if (tab == 1) {
        buildFilterBars(_episodeBars);
        showEpisodeStrip();
        _infoStack->setCurrentWidget(_episodeView);
    } else {
        buildFilterBars(_downloadBars);
        showDownloadGrid();
        showDownloadSpace();
        _infoStack->setCurrentWidget(_downloadView);
    }
}

// Builds five year buttons counting down from the current filter year, or from this year if there
// is none, then an "earlier" button with year 0. For example, 2019 gives 2019 to 2015 and 0. The
// month buttons follow from 12 down to 1. Non-variety programmes get the buttons disabled.
void VideoInfoViewController::buildFilterBars(QWidget* bar) {
    qDeleteAll(bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (!_video->isProgram() || episodes().empty())
        return;
    const bool variety = _video->channelType == kVarietyCode;
    const int firstYear = _currentYear > 0 ? _currentYear : QDate::currentDate().year();
    int x = 0;
    for (int i = 0; i <= 5; ++i) {
        const int year = i < 5 ? firstYear - i : 0;
        const QString text = year ? QString::number(year) : QStringLiteral("更早");
        QPushButton* b = makeButton(text, QStringLiteral("year_%1").arg(year), bar, {x, 0, 64, 24});
        b->setFont(kit::font(14));
        b->setCheckable(true);
        b->setChecked(year == _currentYear);
        b->setEnabled(variety);
        connect(b, &QPushButton::clicked, this, [this, year] { chooseYear(year); });
        x += 70;
        b->show();
    }
    x = 0;
    for (int month = 12; month >= 1; --month) {
        QPushButton* b = makeButton(QStringLiteral("%1月").arg(month), QStringLiteral("month_%1").arg(month), bar,
                                    {x, 30, 50, 24});
        b->setFont(kit::font(14));
        b->setCheckable(true);
        b->setChecked(month == _currentMonth);
        b->setEnabled(variety);
        connect(b, &QPushButton::clicked, this, [this, month] { chooseMonth(month); });
        x += 54;
        b->show();
    }
    // Every programme shows its bars; only a variety show's choose.
    bar->setVisible(true);
    // The strip and grid get their places under the bars, and the arrows are placed for the
    // strip's new geometry.
    _episodeStrip->setGeometry(0, 58, 650, 174);
    _downloadGrid->setGeometry(0, 58, 650, 136);
    placeEpisodeArrows();
}

// Checks the year button whose object name holds this year, then redraws whichever of strip or
// grid belongs to the current tab.
void VideoInfoViewController::chooseYear(int year) {
    _currentYear = year;
    QWidget* bar = _currentInfoClickType == 1 ? _episodeBars : _downloadBars;
    for (QPushButton* b : bar->findChildren<QPushButton*>())
        if (b->objectName().startsWith(QLatin1String("year_")))
            b->setChecked(b->objectName() == QStringLiteral("year_%1").arg(year));
    _currentInfoClickType == 1 ? showEpisodeStrip() : showDownloadGrid();
}

void VideoInfoViewController::chooseMonth(int month) {
    _currentMonth = month;
    QWidget* bar = _currentInfoClickType == 1 ? _episodeBars : _downloadBars;
    for (QPushButton* b : bar->findChildren<QPushButton*>())
        if (b->objectName().startsWith(QLatin1String("month_")))
            b->setChecked(b->objectName() == QStringLiteral("month_%1").arg(month));
    _currentInfoClickType == 1 ? showEpisodeStrip() : showDownloadGrid();
}

void VideoInfoViewController::showEpisodeStrip() {
    QWidget* content = _episodeStrip->widget();
    kit::cleanView(content, true);
    const VideoList all = episodes();
    const bool variety = _video->channelType == kVarietyCode;
    // Only a variety show is filtered by month; every other programme lists all its episodes.
    const VideoList shown = variety ? episodesOf(all, _currentYear, _currentMonth) : all;
    int x = 10;
    // position counts within the list shown, so an episode's number is its place in that list.
    int position = 0;
    for (const VideoPtr& episode : shown) {
        ++position;
        auto* cell = new VideoCellView(content);
        kit::setTag(cell, VideoCellView::kListTag);
        cell->setParentViewController(this);
        cell->setChannelType(_video->channelType);
        cell->showVideo(episode);
        cell->move(x, 0);
        cell->show();
        // A variety show's cell names its episode by the day it aired;
        // any other episode gets its number under the cell.
        if (!variety) {
            auto* name = new QLabel(QStringLiteral("第%1集").arg(position), content);
            name->setObjectName(QStringLiteral("episodeName"));
            name->setFont(kit::font(14));
            name->setAlignment(Qt::AlignCenter);
            name->setGeometry(x, cell->height() + 2, VideoCellView::kWidth, 20);
            name->show();
        }
        x += kEpisodeStep;
    }
    if (shown.empty())
        showNothingThisMonth(content);
    // As high as the strip above its scroll bar: the viewport may not have
    // followed a new geometry yet.
    content->resize(std::max(x, _episodeStrip->width()),
                    _episodeStrip->height() - _episodeStrip->horizontalScrollBar()->sizeHint().height());
}

void VideoInfoViewController::showDownloadGrid() {
    QWidget* content = _downloadGrid->widget();
    kit::cleanView(content, true);
    // Chosen positions are cleared because the buttons they belong to are rebuilt.
    _chosenEpisodes.clear();
    const VideoList all = episodes();
    const bool variety = _video->channelType == kVarietyCode;
    // Ids already downloading or downloaded; an episode with a positive id among them gets a
    // disabled button.
    std::set<int> downloaded;
    for (const auto& d : Downloading::getDownloading())
        if (d)
            downloaded.insert(d->downloadVideoId);
    // A variety show gets four 120-wide date buttons per row, 140 apart; other programmes get
    // eight 60-wide numbered buttons, 67 apart. For example, the tenth numbered button (index 9)
    // sits in row 1, column 1, at x 87 and y 54.
    const int perRow = variety ? 4 : 8;
    const int width = variety ? 120 : 60;
    const int step = variety ? 140 : 67;
    int index = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const VideoPtr& e = all[i];
        if (!e)
            continue;
        // Filtered buttons are skipped, but positions still come from the full list.
        if (variety && filingMonth(*e) != std::make_pair(_currentYear, _currentMonth))
            continue;
        // The position is the index in the full list plus one, so downloadChosenEpisodes and
        // downloadFailed find the same episode through episodes() even when the grid is filtered.
        const int position = int(i) + 1;
        QString text;
        // A variety label shows the same shifted date that filingMonth uses, and the epoch's date
        // when there is no publish time. Numbered labels below 10 get a leading zero.
        if (variety)
            text = QDateTime::fromSecsSinceEpoch(e->pubTime.value_or(86400) - 86400).date().toString(
                       QStringLiteral("yyyy-MM-dd")) + QStringLiteral("期");
        else
            text = position <= 9 ? QStringLiteral("第0%1集").arg(position) : QStringLiteral("第%1集").arg(position);
        QPushButton* b = makeButton(text, QStringLiteral("episodeDownload_%1").arg(position), content,
                                    {20 + (index % perRow) * step, 4 + (index / perRow) * 50, width, 40});
        b->setFont(kit::font(13));
        b->setCheckable(true);
        kit::setTag(b, position);
        if (e->videoId > 0 && downloaded.count(e->videoId))
            b->setEnabled(false);
        connect(b, &QPushButton::toggled, this, [this, position](bool on) {
            if (on)
                _chosenEpisodes.push_back(position);
            else
                _chosenEpisodes.erase(std::remove(_chosenEpisodes.begin(), _chosenEpisodes.end(), position),
                                      _chosenEpisodes.end());
        });
        b->show();
        ++index;
    }
    // Rows round up: for example, 9 buttons at 8 per row make 2 rows and a content height of 110.
    const int rows = (index + perRow - 1) / perRow;
    content->resize(_downloadGrid->width() - 16, std::max(rows * 50 + 10, 10));
    // An empty grid takes the whole area, so the empty-month note shows inside it.
    if (index == 0) {
        content->resize(_downloadGrid->width() - 16, _downloadGrid->height() - 4);
        showNothingThisMonth(content);
    }
}

void VideoInfoViewController::showNothingThisMonth(QWidget* content) {
    // A month without episodes says so instead of leaving a blank.
    auto* nothing = new QLabel(QStringLiteral("本月暂无节目"), content);
    nothing->setObjectName(QStringLiteral("noEpisodesLabel"));
    nothing->setFont(kit::font(16));
    nothing->setStyleSheet(QStringLiteral("color: #8a7a66;"));
    nothing->setAlignment(Qt::AlignCenter);
    nothing->setGeometry(0, 0, 630, 120);
    nothing->show();
}

void VideoInfoViewController::showDownloadSpace() {
    struct statvfs fs {};
    const std::string folder = platform::documentsFolder();
    // A failed statvfs, or a file system that reports no blocks, shows an unknown total and an
    // empty bar; the zero check also keeps the division below from running on zero.
    if (statvfs(folder.c_str(), &fs) != 0 || fs.f_blocks == 0) {
        _spaceLabel->setText(QStringLiteral("总容量：未知"));
        _spaceBar->resize(0, 12);
        return;
    }
    const double total = double(fs.f_blocks) * double(fs.f_frsize);
    // The free space counts only blocks available to this user, so blocks held back by the system
    // count as used.
    const double free = double(fs.f_bavail) * double(fs.f_frsize);
    _spaceLabel->setText(QStringLiteral("总容量：%1").arg(QString::fromStdString(Utility::getFileSizeString(int64_t(total)))));
    // The bar is 300 wide at full use; for example, 30% used gives 90.
    _spaceBar->resize(int(300 * std::clamp((total - free) / total, 0.0, 1.0)), 12);
}

// Low in the window: the embedded player's controls sit across its middle.
void VideoInfoViewController::showToast(const QString& text) { Toast::show(text, Toast::Bottom); }

namespace {

// Videos match on equal ids; when that id is not positive, the titles must match too.
bool sameVideo(const VideoPtr& a, const Video& b) {
    return a && a->videoId == b.videoId && (b.videoId > 0 || a->title == b.title);
}

// The position of `video` in `list`, or the list's size.
size_t indexIn(const VideoList& list, const Video& video) {
    for (size_t i = 0; i < list.size(); ++i)
        if (sameVideo(list[i], video))
            return i;
    return list.size();
}

}  // namespace

void VideoInfoViewController::loadVideoInPlace(const VideoPtr& video) {
    if (!video)
        return;
    _playingList.clear();
    // _playingList becomes the first of these lists that holds the video: the episodes, the
    // related list, then the next-video list. If none holds it, the list stays empty.
    for (const VideoList& list : {episodes(), _videoLikeList, nextList()})
        if (indexIn(list, *video) < list.size()) {
            _playingList = list;
            break;
        }
    // The host's parent screen is set back to this screen's opener before the new video loads.
    if (BrowseHost::host())
        BrowseHost::host()->setParentViewController(_parentOFFViewController);
    initVideo(episodeOfShownSeries(video), true);
}

VideoPtr VideoInfoViewController::episodeOfShownSeries(const VideoPtr& video) const {
    // An episode comes without a code or a detail address of its own. Left
    // so, it would reload as a lone video: the series' facts, score and tabs
    // gone, comments offered, and its history row unable to find the series
    // again. It borrows the series' instead; the list it came from is
    // not touched.
    const VideoList series = episodes();
    if (!_video || !_video->isProgram() || isLocal() || _videoInfoUrl.empty() || indexIn(series, *video) == series.size())
        return video;
    // An episode that already has its own channel type or detail address is loaded as it is.
    if (video->channelType != 0 || !isEmptyText(video->videoInfoUrl))
        return video;
    auto episode = std::make_shared<Video>(*video);
    episode->videoInfoUrl = _videoInfoUrl;
    episode->channelType = _channelType;
    return episode;
}

// A non-programme or a local video moves through its related list. A programme moves through the
// host's list when it holds one, and through its episodes otherwise.
VideoList VideoInfoViewController::nextList() const {
    if (!_video->isProgram() || isLocal())
        return _videoLikeList;
    if (BrowseHost::host())
        if (const auto* list = std::get_if<VideoList>(&BrowseHost::host()->getVideoList()))
            return *list;
    return episodes();
}

void VideoInfoViewController::playNextMini() {
    // An episode opened in place brings its own (related) list once it
    // loads: the series it came from still decides what follows it.
    const VideoList list = indexIn(_playingList, *_video) < _playingList.size() ? _playingList : nextList();
    // An empty list has no next video either.
    if (list.size() <= 1) {
        showToast(QStringLiteral("没有下一个视频"));
        return;
    }
    // For example, in a list of 5 the video at index 2 goes on to index 3, and the one at index 4
    // goes back to the list. A video that is not in the list starts again from its front.
    const size_t index = indexIn(list, *_video);
    if (index == list.size() - 1) {
        backButtonClicked();
        return;
    }
    const VideoPtr next = index == list.size() ? list.front() : list[index + 1];
    if (!next)
        return;
    _playingList = list;
    initVideo(next, true);
}

// Sharing needs the microblog log-in; without it, the log-in panel opens and nothing is shared.
void VideoInfoViewController::shareButtonClicked() {
    auto* host = BrowseHost::host();
    PGEngine* engine = host ? host->pelgoEngine() : nullptr;
    if (!engine || !engine->isLoggedIn()) {
        if (host)
            host->showLoginView();
        return;
    }
    QString text;
    // The text stays empty when the detail has neither title nor share address, and the share
    // sheet opens with it empty.
    if (_videoInfo && (!isEmptyText(_videoInfo->title) || !isEmptyText(_videoInfo->shareUrl)))
        text = QStringLiteral("%1:%2（分享自朗帆视频ipad客户端）")
                   .arg(QString::fromStdString(textOrEmpty(_videoInfo->title)),
                        QString::fromStdString(textOrEmpty(_videoInfo->shareUrl)));
    PelgoController::present(text, this);
}

void VideoInfoViewController::loginButtonClicked() { _loginButton->logInOrOut(); }

void VideoInfoViewController::fullScreenPlay() {
    if (_player && _player->player())
        _player->toggleFullScreen();
}

void VideoInfoViewController::backButtonClicked() {
    // Pending requests are cancelled and a mini player is closed before the host leaves the detail
    // and shows the list.
    BrowseHost::cancelAllRequests();
    if (_player && _player->player() && _player->player()->isMiniPlay())
        _player->closePlayer();
    if (auto* host = BrowseHost::host()) {
        host->dismissVideoInfoView(true);
        host->showVideoListView();
    }
}

void VideoInfoViewController::showRelatedOrComments(int tag) {
    // Asking for comments while the comment button is disabled shows the related list instead.
    // Each time comments are shown, open() loads page 1 again.
    const bool comments = tag == 16 && _commentButton->isEnabled();
    _relatedButton->setChecked(!comments);
    _commentButton->setChecked(comments);
    _relatedList->setVisible(!comments);
    _comments->setVisible(comments);
    if (comments)
        _comments->open();
}

// Escape leaves the screen as the back button does; every other key goes on to ViewController.
void VideoInfoViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        backButtonClicked();
        return;
    }
    ViewController::keyPressEvent(event);
}
