// The detail screen of one video, shown in the delegate's detail panel: the
// embedded player at the top, the video's facts and score, the episode strip
// and the episode download grid (with year and month filters for variety
// shows), favourite, download, share, full screen, and at the side either
// the related videos or the comments. Another video (a related row, an
// episode, the next video) reloads the screen in place. Main thread only.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "app/content/Video.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/kit/RelatedVideosSource.h"
#include "ui/kit/ViewController.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Downloading;
class LogInButton;
class PlayerScreens;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QWidget;
class VideoCommentsView;

class VideoInfoViewController : public ViewController, public VideoCellHolder, public RelatedVideosSource {
    Q_OBJECT
public:
    static constexpr int kPlayerWidth = 650;
    static constexpr int kPlayerHeight = 366;
    static constexpr int kRowWidth = 316;
    static constexpr int kVarietyCode = 5;
    static constexpr int kFilmCode = 3;
    static constexpr int kEpisodeStep = 185;  // from one episode cell to the next

    // Request contexts: an answer is told apart by them.
    enum Context {
        kDetail = 0,
        kRelated = 2,
        kIdByDetail = 3,  // 3 and 4: the detail that gives a download its missing id
        kIdByProgramDetail = 4,
        kDownloadPlayList = 28,  // a playlist for a download, never for playback
    };

    // `player` plays the video embedded; null shows the facts without playback.
    VideoInfoViewController(const VideoPtr& video, ViewController* opener, PlayerScreens* player,
                            QWidget* parent = nullptr);
    ~VideoInfoViewController() override;

    // Replaces the video in place: the embedded player closes and everything
    // reloads.
    void initVideo(const VideoPtr& video, bool isInfo);

    VideoPtr video() const { return _video; }
    VideoDetailPtr videoInfo() const { return _videoInfo; }
    bool isLive() const { return _isLive; }
    bool isLocal() const;
    bool canFavourite() const;
    bool canDownload() const;

    // The texts of the score ("%d.%d分") and its ten icons' picture names,
    // the score clamped to 0…10.
    static QString scoreText(double score);
    static std::vector<QString> scoreIcons(double score);
    // The year and month an episode is filed under: its publication time
    // minus one day (the service dates an episode the day after it aired).
    static std::pair<int, int> filingMonth(const Video& episode);
    // The episodes of a variety show filed under year and month.
    static VideoList episodesOf(const VideoList& episodes, int year, int month);

    // VideoCellHolder.
    Kind videoCellHolderKind() const override { return DetailHolder; }
    void relayoutVideoCell(bool) override {}
    void showToast(const QString& text) override;
    void loadVideoInPlace(const VideoPtr& video) override;

    // RelatedVideosSource: the play history opens its rows with itself as
    // the list beside them.
    void setRelatedVideos(std::function<VideoList()> source) override;

    // Actions (buttons and keys).
    void favoriteButtonClicked();
    void downloadThisVideo();
    void downloadChosenEpisodes();
    void shareButtonClicked();
    void loginButtonClicked();
    void fullScreenPlay();
    void backButtonClicked();
    void selectTab(int tab);               // 0 information, 1 episodes, 2 download
    void showRelatedOrComments(int tag);   // 15 related, 16 comments
    void playNextMini();
    void chooseYear(int year);             // 0: "更早"
    void chooseMonth(int month);

    int currentTab() const { return _currentInfoClickType; }
    int currentYear() const { return _currentYear; }
    int currentMonth() const { return _currentMonth; }
    VideoCommentsView* commentsView() const { return _comments; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildViews();
    void initVideoInfo();
    void refreshRelateView();
    void startPlayback();
    void showVideoInfo(const VideoDetailPtr& detail);
    void placeInfoStack();
    void showVideoMessage();
    void showScore();
    void showRelativeVideos(const VideoList& videos);
    VideoPtr favouriteRecord() const;
    void updateFavouriteButton();
    void updateDownloadButton();
    void buildFilterBars(QWidget* bar);
    void showEpisodeStrip();
    void showDownloadGrid();
    void showDownloadSpace();
    void resolveNextDownload();
    void downloadPlayListArrived(const RequestResult& result);
    void downloadFailed(const VideoPtr& episode);
    std::shared_ptr<AsyncRequestDelegate> answerReceiver();
    void requestComplete(const RequestResult& result, int context);
    void requestError(int context);
    VideoList episodes() const;
    VideoList nextList() const;
    VideoPtr episodeOfShownSeries(const VideoPtr& video) const;
    // The related row's video is the one shown (and playing).
    bool isShownVideo(const Video& item) const;
    void showDownloadChainState();
    void placeEpisodeArrows();
    void showNothingThisMonth(QWidget* content);
    VideoList openerList() const;
    static VideoList finishedDownloads();
    QString thumbnailForDownload() const;
    void queueDownload(const VideoPtr& video, const QString& m3u8File, bool isThisVideo);

    VideoPtr _video;
    VideoDetailPtr _videoInfo;
    std::string _videoInfoUrl;
    int _channelType = 0;
    bool _isLive = false;
    int _favouriteId = 0;  // the id the video was opened with
    VideoList _videoLikeList;
    // The list the video shown was opened from in place (the series'
    // episodes, the related rows): its next video is the one after it there,
    // whatever list the video itself brings once it loads.
    VideoList _playingList;
    QPointer<ViewController> _parentOFFViewController;
    std::function<VideoList()> _relatedSource;  // set: the related list, whatever the video
    PlayerScreens* _player;

    // Downloads of chosen episodes go one after the other; the one whose
    // playlist is being fetched and those still to come.
    VideoPtr _downloadVideo;
    VideoList _currentDownloadArray;
    bool _downloadingThisVideo = false;
    int _generation = 0;  // bumps with every video: late answers of the previous one are dropped

    int _currentInfoClickType = 0;
    int _currentYear = 0;
    int _currentMonth = 0;
    std::vector<int> _chosenEpisodes;  // 1-based positions chosen in the download grid

    QLabel* _titleLabel = nullptr;
    QWidget* _playView = nullptr;
    LogInButton* _loginButton = nullptr;
    QPushButton* _favouriteButton = nullptr;
    QPushButton* _downloadButton = nullptr;
    QPushButton* _downloadChosenButton = nullptr;
    QToolButton* _episodeLeftArrow = nullptr;
    QToolButton* _episodeRightArrow = nullptr;
    QPushButton* _shareButton = nullptr;
    QPushButton* _fullScreenButton = nullptr;
    QWidget* _tabBar = nullptr;
    QStackedWidget* _infoStack = nullptr;
    QWidget* _infoView = nullptr;
    QLabel* _factsLabel = nullptr;
    QLabel* _descriptionLabel = nullptr;
    QLabel* _scoreLabel = nullptr;
    QWidget* _scoreIcons = nullptr;
    QWidget* _episodeView = nullptr;
    QWidget* _episodeBars = nullptr;
    QScrollArea* _episodeStrip = nullptr;
    QWidget* _downloadView = nullptr;
    QWidget* _downloadBars = nullptr;
    QScrollArea* _downloadGrid = nullptr;
    QLabel* _spaceLabel = nullptr;
    QWidget* _spaceBar = nullptr;
    QPushButton* _relatedButton = nullptr;
    QPushButton* _commentButton = nullptr;
    QScrollArea* _relatedList = nullptr;
    VideoCommentsView* _comments = nullptr;
};
