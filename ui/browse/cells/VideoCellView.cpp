/*
 * Draws one grid cell that shows either a video (thumbnail, name, optional second line of count
 * and score) or a download job (name, progress shade, resume button). showVideo and
 * showDownloading each clear the other's pointer, set geometry and start a picture request; the
 * holder, the parent view controller seen as a VideoCellHolder, picks the shape and the name line
 * and receives navigation. Download views, the delete button and the focus frame are made only
 * when first needed. Mouse and keyboard taps both go through handleCellTap or
 * handleDownloadCellTap, which defer opening a video to a zero timer and check the cell again
 * through a QPointer. Download cells follow status notifications and stop in the destructor.
 */
#include "ui/browse/cells/VideoCellView.h"

#include "app/content/Notifications.h"
#include "app/content/Utility.h"
#include "app/content/WebApi.h"
#include "app/download/DownloadHelper.h"
#include "app/download/Downloading.h"
#include "app/store/DatabaseHelper.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/PictureCache.h"
#include "ui/kit/PictureLoader.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/kit/Toast.h"
#include "ui/kit/ViewController.h"
#include "ui/kit/ScreenHost.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kNameHeight = 20;
constexpr int kDownloadCellHeight = 140;
constexpr int kPosterWidth = 128;
const QColor kNameColour(0x33, 0x33, 0x33);
const QColor kInfoColour(0x88, 0x88, 0x88);
const QColor kPressedColour(0xff, 0x8c, 0x1a);

// The service gives an episode count as a bare number: a variety show counts
// issues, a series episodes. Any other text is shown as it comes.
QString countWithUnit(const QString& count, int channelType) {
    // Example: " 12 " with code 4 becomes "12" plus the series unit, the text trimmed; "12.5" or
    // any text that is not a whole number, and any number with another code, comes back unchanged.
    bool number = false;
    count.trimmed().toInt(&number);
    if (!number)
        return count;
    if (channelType == 5)
        return count.trimmed() + QStringLiteral("期");
    if (channelType == 4 || channelType == 13 || channelType == 25)
        return count.trimmed() + QStringLiteral("集");
    return count;
}
const QColor kScoreColour(0xe8, 0x74, 0x0c);

// Palettes instead of style sheets: a grid builds hundreds of these labels.
void setTextColour(QLabel* label, const QColor& colour) {
    // A copy of the label's palette with one colour changed.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The detail screen and the offline screen show the small shape whatever
// the video; they also name their cells themselves.
bool holderShowsOwnNames(VideoCellHolder::Kind kind) { return kind == VideoCellHolder::DetailHolder; }

QString fromText(const Text& text) { return QString::fromStdString(textOrEmpty(text)); }

}  // namespace

// These codes are also the ones whose list shape in shapeFor is the tall poster shape.
bool VideoCellView::isPosterChannel(int code) { return code == 3 || code == 4 || code == 13 || code == 25; }

// Matches the list shapes' cell heights in shapeFor: 230 for poster codes, 160 for the rest.
int VideoCellView::rowHeightFor(int channelType) { return isPosterChannel(channelType) ? 230 : 160; }

VideoCellView::Shape VideoCellView::shapeFor(VideoCellHolder::Kind holder, int code) {
    // The holder is checked before the code, so detail and offline cells get the small 140-high
    // shape with no second line whatever the video.
    if (holder == VideoCellHolder::DetailHolder || holder == VideoCellHolder::OfflineHolder)
        return {"thumb_120x90", 100, 115, -1, 140};
    if (isPosterChannel(code))
        return {"thumb_120x160", 170, 183, 206, 230};
    if (code == 5)
        return {"thumb_120x90", 100, 115, 134, 160};
    return {"thumb_120x90", 100, 115, -1, 160};
}

QString VideoCellView::listTitle(const QString& title) {
    // The three-character prefixes are tried first so their separator goes too; a title with only
    // the two-character word loses those two characters, and any other title is returned as is.
    static const QStringList threeCharacterPrefixes = {QStringLiteral("视频："), QStringLiteral("视频-"),
                                                      QStringLiteral("视频:")};
    for (const QString& prefix : threeCharacterPrefixes)
        if (title.startsWith(prefix))
            return title.mid(prefix.size());
    if (title.startsWith(QStringLiteral("视频")))
        return title.mid(2);
    return title;
}

VideoCellView::DownloadLook VideoCellView::downloadLookFor(int status) {
    switch (status) {
    case DownloadStatusWaiting:
        return {QStringLiteral("等待中..."), false, false, true, false};
    case DownloadStatusDownloading:
        return {QStringLiteral("下载中..."), true, true, true, false};
    case DownloadStatusPaused:
        return {QStringLiteral("暂停"), true, false, true, true};
    case DownloadStatusFailed:
        return {QStringLiteral("下载失败!"), true, false, true, false};
    // Any status not named above, the finished one included, shows an empty status and no overlay.
    default:  // finished
        return {QString(), false, false, false, false};
    }
}

VideoCellView::VideoCellView(QWidget* parent) : QWidget(parent) {
    kit::nameWidget(this, QStringLiteral("videoCell"), QStringLiteral("视频"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Only the picture, name and second line are made here; download views and the delete button
    // wait until a cell needs them.
    resize(kWidth, 160);

    _videoImgView = new QLabel(this);
    _videoImgView->setObjectName(QStringLiteral("videoImgView"));
    _videoImgView->setAlignment(Qt::AlignCenter);
    _videoImgView->setScaledContents(true);

    _videoNameLabel = new QLabel(this);
    _videoNameLabel->setObjectName(QStringLiteral("videoNameLabel"));
    _videoNameLabel->setFont(kit::font(14));

    _videoInfoView = new QWidget(this);
    _videoCountLabel = new QLabel(_videoInfoView);
    _videoScoreLabel = new QLabel(_videoInfoView);
    for (QLabel* label : {_videoCountLabel, _videoScoreLabel})
        label->setFont(kit::font(12));
    setTextColour(_videoNameLabel, kNameColour);
    setTextColour(_videoCountLabel, kInfoColour);
    setTextColour(_videoScoreLabel, kScoreColour);
    _videoCountLabel->setGeometry(0, 0, 110, 18);
    _videoScoreLabel->setGeometry(110, 0, 50, 18);
    _videoScoreLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _videoInfoView->hide();
}

void VideoCellView::observeDownloadStatus() {
    // Only a download cell follows its job, while it runs: a video cell has
    // nothing to follow, and a grid makes and lets go of many of them.
    if (_observing)
        return;
    _observing = true;
    // The observer is registered under this cell and removed in the destructor; read gives -1 for
    // a missing key or a non-int value.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kDownloadingStatusChanged, [this](const platform::Notification& note) {
            auto read = [&note](const char* key) {
                auto it = note.userInfo.find(key);
                const int* value = it == note.userInfo.end() ? nullptr : std::any_cast<int>(&it->second);
                return value ? *value : -1;
            };
            downloadStatusChanged(read("downloadingId"), read("state"), read("speed"), read("progress"));
        });
}

void VideoCellView::ensureDownloadViews() {
    // Every later call returns here, so applyDownloadStatus can call it each time.
    if (_downloadBgImage)
        return;
    _downloadBgImage = new QWidget(this);
    _downloadBgImage->setObjectName(QStringLiteral("downloadBgImage"));
    _downloadBgImage->setAutoFillBackground(true);
    QPalette shade = _downloadBgImage->palette();
    shade.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    _downloadBgImage->setPalette(shade);
    _downloadStatusLabel = new QLabel(_downloadBgImage);
    _downloadPercentNumLabel = new QLabel(_downloadBgImage);
    _downloadSpeedLabel = new QLabel(_downloadBgImage);
    for (QLabel* label : {_downloadStatusLabel, _downloadPercentNumLabel, _downloadSpeedLabel}) {
        label->setFont(kit::font(12));
        setTextColour(label, Qt::white);
    }
    _downloadStatusLabel->setObjectName(QStringLiteral("downloadStatusLabel"));
    _downloadPercentNumLabel->setObjectName(QStringLiteral("downloadPercentNumLabel"));
    _downloadSpeedLabel->setObjectName(QStringLiteral("downloadSpeedLabel"));
    _downloadStatusLabel->setGeometry(6, 2, 70, 16);
    _downloadPercentNumLabel->setGeometry(76, 2, 36, 16);
    _downloadSpeedLabel->setGeometry(100, 2, 56, 16);
    _downloadSpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _downloadProgressView = new QProgressBar(_downloadBgImage);
    _downloadProgressView->setRange(0, 100);
    _downloadProgressView->setTextVisible(false);
    // The bar spans the 28-high shade placed over the picture's bottom in showDownloading.
    _downloadProgressView->setGeometry(6, 21, 148, 5);
    _downloadProgressView->setStyleSheet(
        QStringLiteral("QProgressBar { background: #555; border: none; } QProgressBar::chunk { background: #ff8c1a; }"));
    _downloadBgImage->hide();

    // The resume button is centred on the picture in applyDownloadStatus.
    _downloadButton = new QPushButton(this);
    kit::nameWidget(_downloadButton, QStringLiteral("downloadButton"), QStringLiteral("继续下载"));
    _downloadButton->setIcon(kit::picture(QStringLiteral("download_resume")));
    _downloadButton->setIconSize(QSize(44, 44));
    _downloadButton->setFlat(true);
    _downloadButton->resize(48, 48);
    _downloadButton->hide();
    connect(_downloadButton, &QPushButton::clicked, this, &VideoCellView::downloadButtonClicked);
}

void VideoCellView::ensureDeleteButton() {
    if (_videoDeleteButton)
        return;
    _videoDeleteButton = new QPushButton(this);
    kit::nameWidget(_videoDeleteButton, QStringLiteral("videoDeleteButton"), QStringLiteral("删除"));
    _videoDeleteButton->setIcon(kit::picture(QStringLiteral("cell_delete")));
    _videoDeleteButton->setIconSize(QSize(28, 28));
    _videoDeleteButton->setFlat(true);
    // Placed in the cell's top-right corner, raised over the picture when shown.
    _videoDeleteButton->setGeometry(kWidth - 32, 0, 32, 32);
    _videoDeleteButton->hide();
    connect(_videoDeleteButton, &QPushButton::clicked, this, &VideoCellView::deleteButtonClicked);
}

// Only a cell that registered in observeDownloadStatus has an observer to remove.
VideoCellView::~VideoCellView() {
    if (_observing)
        platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void VideoCellView::setParentViewController(ViewController* holder) { _parentViewController = holder; }

void VideoCellView::setPictureCache(PictureCache* cache) { _pictureCache = cache; }

// Null when there is no controller, the controller is gone (QPointer), or it is not a
// VideoCellHolder.
VideoCellHolder* VideoCellView::holder() const { return dynamic_cast<VideoCellHolder*>(_parentViewController.data()); }

VideoCellHolder::Kind VideoCellView::holderKind() const {
    VideoCellHolder* h = holder();
    // Without a holder a cell takes the list shape.
    return h ? h->videoCellHolderKind() : VideoCellHolder::ListHolder;
}

void VideoCellView::showVideo(const VideoPtr& video) {
    _video = video;
    // Clearing the download makes taps go to handleCellTap; a null video returns with the old
    // views untouched.
    _downloading.reset();
    if (!video)
        return;
    const VideoCellHolder::Kind kind = holderKind();
    const Shape shape = shapeFor(kind, video->channelType);
    setAccessibleName(fromText(video->title));

    // With no holder or a detail holder the name is set only for a cell of code 5 with a publish
    // time: that date minus 86400 seconds (one day); otherwise the label keeps its text.
    if (!holder() || holderShowsOwnNames(kind)) {
        if (_channelType == 5 && video->pubTime) {
            setNameText(QString::fromStdString(Utility::stringFromDate(*video->pubTime - 86400, "yyyy-MM-dd")));
            _videoNameLabel->setAlignment(Qt::AlignCenter);
        }
    } else {
        setNameText(listTitle(fromText(video->title)));
        _videoNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Only the poster shape has a 170-high thumbnail; it is centred at kPosterWidth instead of
    // filling the width.
    const bool poster = shape.thumbnailHeight == 170;
    _placeholder = kit::picture(QString::fromLatin1(shape.placeholder));
    if (poster)
        _videoImgView->setGeometry((kWidth - kPosterWidth) / 2, 0, kPosterWidth, shape.thumbnailHeight);
    else
        _videoImgView->setGeometry(0, 0, kWidth, shape.thumbnailHeight);
    // A cell that already shows a picture keeps it instead of going back to the placeholder.
    if (!_hasPicture)
        _videoImgView->setPixmap(_placeholder);
    _videoNameLabel->setGeometry(0, shape.nameTop, kWidth, kNameHeight);
    if (shape.secondLineTop >= 0) {
        _videoInfoView->setGeometry(0, shape.secondLineTop, kWidth, 18);
        // Code 3 shows the duration where others show the episode count.
        const Text& count = video->channelType == 3 ? video->duration : video->videoCount;
        _videoCountLabel->setText(countWithUnit(fromText(count), video->channelType));
        _videoScoreLabel->setText(fromText(video->score));
        _videoInfoView->show();
        // Empty texts are dropped, so the screen-reader description has no stray separator.
        QStringList shown{_videoCountLabel->text(), _videoScoreLabel->text()};
        shown.removeAll(QString());
        setAccessibleDescription(shown.join(QStringLiteral("，")));
    } else {
        _videoInfoView->hide();
        setAccessibleDescription(QString());
    }
    if (_downloadBgImage) {
        _downloadBgImage->hide();
        _downloadButton->hide();
    }
    // The height follows the shape; the grid's row height has to match it for rows to line up.
    resize(kWidth, shape.cellHeight);

    requestPicture();
}

void VideoCellView::requestPicture() {
    // Needs a non-null _video: showVideo and askAgainForPicture both check it before calling.
    const VideoPtr& video = _video;
    if (!isEmptyText(video->thumbnailUrl)) {
        requestThumbnail(video->thumbnailUrl);
    } else if (_channelType != 29 && !isEmptyText(video->videoInfoUrl)) {
        // No picture address in the list: the video's detail names it.
        WebApi::getVideoInfo(video->isProgram() ? 4 : 3, video->videoInfoUrl,
                             RequestReceiver<VideoCellView>::make(
                                 this,
                                 [](VideoCellView* self, const RequestResult& result, int context) {
                                     const auto* detail = std::get_if<VideoDetailPtr>(&result);
                                     if (context != 1 || !detail || !*detail || !self->_video)
                                         return;
                                     // Written into the shared video object, so a cell made again
                                     // for it later requests the thumbnail directly.
                                     self->_video->thumbnailUrl = (*detail)->thumbnailUrl;
                                     if (!isEmptyText(self->_video->thumbnailUrl))
                                         self->requestThumbnail(self->_video->thumbnailUrl);
                                 }),
                             1);
    }
}

void VideoCellView::askAgainForPicture() {
    if (_hasPicture)
        return;
    if (_video)
        requestPicture();
    else if (_downloading && !_downloading->thumbnailUrl.empty())
        requestThumbnail(_downloading->thumbnailUrl);
}

void VideoCellView::requestThumbnail(Text url) {
    if (isEmptyText(url))
        return;
    // Decoded at the size the thumbnail view shows it (it stretches to fill).
    const kit::PictureFit fit{_videoImgView->size(), Qt::IgnoreAspectRatio};
    // The grid's cache is passed in, so a cell made again for a video scrolled back into view can
    // reuse the decoded picture.
    kit::loadPicture(url, fit, this, _pictureCache, [this](const QPixmap& picture) { showVideoImage(picture); });
}

void VideoCellView::showVideoImage(const QPixmap& picture) {
    // From here on showVideo keeps this picture instead of the placeholder.
    _hasPicture = true;
    _videoImgView->setPixmap(picture);
}

void VideoCellView::showDownloading(const std::shared_ptr<Downloading>& downloading) {
    _downloading = downloading;
    // Clearing the video makes taps go to handleDownloadCellTap.
    _video.reset();
    if (!downloading)
        return;
    setAccessibleName(QString::fromStdString(downloading->name));
    setNameText(QString::fromStdString(downloading->name));
    _videoNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _videoNameLabel->setGeometry(0, 115, kWidth, kNameHeight);
    _videoInfoView->hide();
    _placeholder = kit::picture(QStringLiteral("thumb_120x90"));
    _videoImgView->setGeometry(0, 0, kWidth, 100);
    if (!_hasPicture)
        _videoImgView->setPixmap(_placeholder);
    // Subscribing and creating the views come before placing the shade, which must exist by then.
    observeDownloadStatus();
    ensureDownloadViews();
    _downloadBgImage->setGeometry(0, 72, kWidth, 28);
    resize(kWidth, kDownloadCellHeight);
    // Speed -1 leaves the speed text as it was.
    applyDownloadStatus(downloading->status, downloading->progress, -1);
    if (!downloading->thumbnailUrl.empty())
        requestThumbnail(downloading->thumbnailUrl);
}

void VideoCellView::applyDownloadStatus(int status, int progress, int speed) {
    ensureDownloadViews();
    const DownloadLook look = downloadLookFor(status);
    _downloadStatusLabel->setText(look.statusText);
    _downloadPercentNumLabel->setText(QStringLiteral("%1%").arg(progress));
    _downloadPercentNumLabel->setVisible(look.percentShown);
    _downloadSpeedLabel->setVisible(look.speedShown);
    if (speed >= 0)
        _downloadSpeedLabel->setText(QString::fromStdString(Utility::getSpeedString(speed)));
    _downloadProgressView->setValue(progress);
    _downloadBgImage->setVisible(look.progressShown);
    // The 48-pixel button is centred on the picture by moving it 24 pixels up and left of the
    // centre.
    _downloadButton->move(_videoImgView->geometry().center() - QPoint(24, 24));
    _downloadButton->setVisible(look.resumeShown);
    _downloadButton->raise();
    // The job's state, as the cell shows it, for a screen reader.
    QStringList state{look.statusText};
    if (look.percentShown)
        state << _downloadPercentNumLabel->text();
    state.removeAll(QString());
    setAccessibleDescription(state.join(QStringLiteral("，")));
}

void VideoCellView::downloadStatusChanged(int id, int state, int speed, int progress) {
    // Every download cell receives every notification, so those for other jobs are ignored here; a
    // missing state (-1) is ignored too.
    if (!_downloading || id != _downloading->id || state < 0)
        return;
    // Progress comes only from a running job; its state is the job's own
    // number, not the record's status.
    _downloading->status = DownloadStatusDownloading;
    // A missing progress (-1) keeps the last one.
    if (progress >= 0)
        _downloading->progress = progress;
    applyDownloadStatus(DownloadStatusDownloading, _downloading->progress, speed);
}

void VideoCellView::setDeleteButtonVisible(bool visible) {
    // Hiding never creates the button.
    if (!visible && !_videoDeleteButton)
        return;
    ensureDeleteButton();
    _videoDeleteButton->setVisible(visible);
    _videoDeleteButton->raise();
}

bool VideoCellView::isDeleteButtonVisible() const { return _videoDeleteButton && !_videoDeleteButton->isHidden(); }
QPixmap VideoCellView::thumbnail() const { return _videoImgView->pixmap(); }
QString VideoCellView::nameText() const { return _name; }

void VideoCellView::setNameText(const QString& name) {
    // Long names end in an ellipsis instead of being cut mid-character.
    _name = name;
    // The full name stays in _name and the tooltip; only the label is elided, at kWidth.
    _videoNameLabel->setText(QFontMetrics(_videoNameLabel->font()).elidedText(name, Qt::ElideRight, kWidth));
    _videoNameLabel->setToolTip(name);
}
QString VideoCellView::statusText() const { return _downloadStatusLabel ? _downloadStatusLabel->text() : QString(); }
QString VideoCellView::percentText() const {
    return _downloadPercentNumLabel && !_downloadPercentNumLabel->isHidden() ? _downloadPercentNumLabel->text() : QString();
}
QString VideoCellView::speedText() const {
    return _downloadSpeedLabel && !_downloadSpeedLabel->isHidden() ? _downloadSpeedLabel->text() : QString();
}
bool VideoCellView::isProgressShown() const { return _downloadBgImage && !_downloadBgImage->isHidden(); }
bool VideoCellView::isResumeButtonShown() const { return _downloadButton && !_downloadButton->isHidden(); }
bool VideoCellView::isSecondLineShown() const { return !_videoInfoView->isHidden(); }

void VideoCellView::handleCellTap() {
    // While the delete button shows, a tap does not open anything.
    if (!_video || isDeleteButtonVisible())
        return;
    // After the click has finished: what opens may replace this cell's grid.
    QPointer<VideoCellView> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->_video)
            return;
        // Without a network only an alert shows and nothing opens.
        if (!Utility::checkNetwork()) {
            (new AlertView(QString(), QStringLiteral("未连上网，请观看离线视频!"), {}, QStringLiteral("确定")))->show();
            return;
        }
        if (ScreenHost* host = BrowseHost::host())
            host->setParentViewController(self->_parentViewController);
        VideoCellHolder* h = self->holder();
        if (h && h->videoCellHolderKind() == VideoCellHolder::DetailHolder) {
            // In the detail screen the video loads in place rather than opening a new screen.
            h->loadVideoInPlace(self->_video);
            return;
        }
        BrowseHost::openVideo(self->_video, self->_parentViewController);
    });
}

void VideoCellView::handleDownloadCellTap() {
    if (!_downloading || isDeleteButtonVisible())
        return;
    // For an unfinished job a tap shows the resume button and toggles the job once; while that
    // button is already shown a tap does nothing.
    if (_downloading->status != DownloadStatusComplete) {
        if (!isResumeButtonShown()) {
            _downloadButton->show();
            _downloadButton->raise();
            DownloadHelper::getInstance()->toggleStatus(_downloading->id);
        }
        return;
    }
    // A finished job is played from its local m3u8 file through a video built from the download
    // record.
    auto video = std::make_shared<Video>();
    video->videoId = _downloading->id;
    video->m3u8File = Downloading::getM3u8FilePath(_downloading->id);
    video->title = _downloading->name;
    video->videoInfoUrl = _downloading->downloadVideoInfoUrl;
    video->channelType = _downloading->downloadType;
    QPointer<VideoCellView> self = this;
    QTimer::singleShot(0, this, [self, video] {
        if (!self)
            return;
        if (ScreenHost* host = BrowseHost::host())
            host->setParentViewController(self->_parentViewController);
        VideoCellHolder* h = self->holder();
        const bool inDetail = h && h->videoCellHolderKind() == VideoCellHolder::DetailHolder;
        // In the detail screen the video loads in place unless the autoFullScreen setting is on;
        // then the detail view is dismissed and the video opened.
        if (inDetail && !DatabaseHelper().getSettingStats("autoFullScreen")) {
            h->loadVideoInPlace(video);
            return;
        }
        if (inDetail && BrowseHost::host())
            BrowseHost::host()->dismissVideoInfoView(true);
        BrowseHost::openVideo(video, self->_parentViewController);
    });
}

void VideoCellView::downloadButtonClicked() {
    if (!_downloading)
        return;
    // Without a network only a toast shows, and the button stays for another try.
    if (!Utility::checkNetwork()) {
        if (VideoCellHolder* h = holder())
            h->showToast(QStringLiteral("请看缓存视频"));
        return;
    }
    _downloadButton->hide();
    DownloadHelper::getInstance()->toggleStatus(_downloading->id);
}

void VideoCellView::deleteButtonClicked() {
    // A download cell cancels its download; a video cell is a favourite.
    QString text;
    if (_downloading) {
        // The job is cancelled, or the favourite deleted, before the cell goes away.
        DownloadHelper::getInstance()->cancel(_downloading->id);
        text = QStringLiteral("取消下载");
    } else if (_video) {
        DatabaseHelper().deleteVideo(_video->videoId, _video->videoInfoUrl, 1);
        text = QStringLiteral("取消收藏");
    } else {
        return;
    }
    // Holder and window are read before the cell is detached, since afterwards window() is the
    // cell itself.
    VideoCellHolder* h = holder();
    QWidget* window = this->window();
    hide();
    // Detaching first lets the grid's dropDepartedItems see the cell gone when relayoutVideoCell
    // lays out again; deleteLater lets this call finish before the cell is freed.
    setParent(nullptr);
    deleteLater();
    if (h)
        h->relayoutVideoCell(true);
    Toast::show(text, Toast::Bottom, window);
}

void VideoCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A pressed cell is filled solid; hover or focus gives a light tint of the same colour.
    if (_pressed)
        painter.fillRect(rect(), kPressedColour);
    else if (underMouse() || hasFocus())
        painter.fillRect(rect(), QColor(0xff, 0x8c, 0x1a, 40));
}

void VideoCellView::placeFocusFrame() {
    // The frame goes round the picture, clear of the title under it; it is a
    // child above the picture, which would otherwise paint over it, and stays
    // inside the cell, where the picture starts at its very edge.
    if (!hasFocus()) {
        if (_focusFrame)
            _focusFrame->hide();
        return;
    }
    if (!_focusFrame) {
        _focusFrame = new QFrame(this);
        _focusFrame->setObjectName(QStringLiteral("focusFrame"));
        _focusFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
        _focusFrame->setStyleSheet(QStringLiteral("#focusFrame { border: 3px solid %1; background: transparent; }")
                                       .arg(kPressedColour.name()));
    }
    // Framed round the picture when it shows, else the whole cell, clipped to the cell.
    const QRect picture = _videoImgView->isVisible() ? _videoImgView->geometry() : rect();
    _focusFrame->setGeometry(picture.intersected(rect()));
    _focusFrame->show();
    _focusFrame->raise();
}

void VideoCellView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Repaints for the hover tint.
    update();
}

void VideoCellView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    update();
}

void VideoCellView::mousePressEvent(QMouseEvent* event) {
    // Only the left button presses the cell.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _pressed = true;
    update();
}

void VideoCellView::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed)
        return QWidget::mouseReleaseEvent(event);
    _pressed = false;
    update();
    // Releasing outside the cell clears the press without a tap.
    if (!rect().contains(event->position().toPoint()))
        return;
    if (_downloading)
        handleDownloadCellTap();
    else
        handleCellTap();
}

void VideoCellView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter, Return and Space act like a click.
        if (_downloading)
            handleDownloadCellTap();
        else
            handleCellTap();
        return;
    case Qt::Key_Delete:
        // Delete removes the cell only while its delete button shows; otherwise the key goes to
        // the base handler.
        if (isDeleteButtonVisible()) {
            deleteButtonClicked();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void VideoCellView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The frame and the tint follow focus; focusOutEvent hides the frame.
    placeFocusFrame();
    update();
}

void VideoCellView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    placeFocusFrame();
    update();
}
