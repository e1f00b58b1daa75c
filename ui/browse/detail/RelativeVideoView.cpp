/*
 * Shows one related video as a clickable row and fills it in two steps. showVideo sets the title
 * and the row height, then starts downloads of the thumbnail and of the video's detail. showDetail
 * runs when the detail arrives: it fills the second line and may load a different thumbnail.
 * setPlaying highlights the row and shows the playing mark, and describeState keeps the accessible
 * description in step with both. A left release inside the row after a left press, or Return,
 * Enter or Space, calls open, which hands the video to the holder.
 */
#include "ui/browse/detail/RelativeVideoView.h"

#include "app/content/Utility.h"
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "app/download/Downloading.h"
#include "ui/browse/cells/ImageReceiver.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/browse/detail/VideoInfoViewController.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/Kit.h"
#include "ui/kit/RequestReceiver.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

namespace {
// The text column starts at 132: the 6-pixel margin, plus the 120-pixel picture, plus a 6-pixel
// gap.
constexpr int kPictureWidth = 120;
constexpr int kPictureHeight = 68;
constexpr int kTextLeft = 132;
}  // namespace

RelativeVideoView::RelativeVideoView(VideoInfoViewController* holder, QWidget* parent)
    : QWidget(parent), _holder(holder) {
    setObjectName(QStringLiteral("relativeVideoView"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _picture = new QLabel(this);
    _picture->setScaledContents(true);
    _picture->setPixmap(kit::picture(QStringLiteral("thumb_120x90")));
    _picture->setGeometry(6, 8, kPictureWidth, kPictureHeight);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("relativeTitle"));
    _title->setFont(kit::font(17));
    _title->setWordWrap(true);
    _title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _title->setStyleSheet(QStringLiteral("color: #3d2a16;"));
    _second = new QLabel(this);
    _second->setObjectName(QStringLiteral("relativeSecondLine"));
    _second->setFont(kit::font(13));
    _second->setStyleSheet(QStringLiteral("color: #8a7560;"));
    _playingMark = new QLabel(QStringLiteral("播放中"), this);
    _playingMark->setObjectName(QStringLiteral("playingMark"));
    _playingMark->setFont(kit::font(12, true));
    _playingMark->setStyleSheet(QStringLiteral("color: white; background: #d9822b; padding: 1px 4px;"));
    _playingMark->move(8, 10);
    _playingMark->hide();
}

// The optional addresses are copied only when not empty, so otherwise the Video keeps its own
// defaults.
VideoPtr RelativeVideoView::videoOf(const Downloading& downloading) {
    auto video = std::make_shared<Video>();
    video->videoId = downloading.id;
    video->m3u8File = Downloading::getM3u8FilePath(downloading.id);
    video->title = downloading.name;
    if (!downloading.downloadVideoInfoUrl.empty())
        video->videoInfoUrl = downloading.downloadVideoInfoUrl;
    video->channelType = downloading.downloadType;
    if (!downloading.thumbnailUrl.empty())
        video->thumbnailUrl = downloading.thumbnailUrl;
    return video;
}

void RelativeVideoView::showVideo(const VideoPtr& video) {
    _video = video;
    const QString title = VideoCellView::listTitle(QString::fromStdString(textOrEmpty(video->title)));
    _title->setText(title);
    setAccessibleName(title);
    // 316 - 132 - 8 leaves 176 pixels for the title.
    const int textWidth = kWidth - kTextLeft - 8;
    const int textHeight =
        QFontMetrics(_title->font()).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, title).height();
    _title->setGeometry(kTextLeft, 8, textWidth, textHeight);
    _second->setGeometry(kTextLeft, 12 + textHeight, textWidth, 20);
    // The row is at least the picture plus 16 (84 pixels). A title taller than 44 pixels makes it
    // grow: a title 60 pixels tall gives a 100-pixel row.
    resize(kWidth, std::max(kPictureHeight + 16, textHeight + 40));

    if (!isEmptyText(video->thumbnailUrl))
        WebImageApi::downloadImage(video->thumbnailUrl,
                                   ImageReceiver<QLabel>::make(_picture, [](QLabel* label, const QImage& image, int) {
                                       label->setPixmap(QPixmap::fromImage(image));
                                   }),
                                   0);
    if (!isEmptyText(video->videoInfoUrl)) {
        // Programmes and manual programmes ask with type 4, and all other videos with type 3.
        const int type = video->isProgram() || video->isManualProgram() ? 4 : 3;
        WebApi::getVideoInfo(type, video->videoInfoUrl,
                             RequestReceiver<RelativeVideoView>::make(
                                 this,
                                 [](RelativeVideoView* self, const RequestResult& r, int) {
                                     // Only a non-null VideoDetailPtr is used. Any other result
                                     // leaves the second line as it was.
                                     if (const auto* d = std::get_if<VideoDetailPtr>(&r); d && *d)
                                         self->showDetail(*d);
                                 }),
                             1);
    }
}

void RelativeVideoView::showDetail(const VideoDetailPtr& detail) {
    // Programmes show the child count and the score cut to a whole number: 20 children and "8.7"
    // give "20集全  8分". A score that is not a number reads 0.
    if (_video->isProgram())
        _second->setText(QStringLiteral("%1集全  %2分")
                             .arg(detail->getChildVideos().size())
                             .arg(int(std::atof(textOrEmpty(detail->score).c_str()))));
    else
        _second->setText(QStringLiteral("播放：%1").arg(detail->playTimes));
    // The description is refreshed here because the second line has just changed.
    describeState();
    // A second download happens only when the detail names a thumbnail different from the one
    // showVideo asked for.
    if (!isEmptyText(detail->thumbnailUrl) && detail->thumbnailUrl != _video->thumbnailUrl)
        WebImageApi::downloadImage(detail->thumbnailUrl,
                                   ImageReceiver<QLabel>::make(_picture, [](QLabel* label, const QImage& image, int) {
                                       label->setPixmap(QPixmap::fromImage(image));
                                   }),
                                   0);
}

QString RelativeVideoView::secondLine() const { return _second->text(); }

void RelativeVideoView::setPlaying(bool playing) {
    _playing = playing;
    _playingMark->setVisible(playing);
    // Keeps the mark above the picture, which it overlaps at (8, 10).
    _playingMark->raise();
    describeState();
    update();
}

void RelativeVideoView::describeState() {
    // What the row shows besides its title, for a screen reader.
    QStringList state;
    if (_playing)
        state << _playingMark->text();
    if (!_second->text().isEmpty())
        state << _second->text();
    setAccessibleDescription(state.join(QStringLiteral("，")));
}

// Paint order matters: the pressed shade goes over the playing fill, and the focus frame and the
// bottom line go over both.
void RelativeVideoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (_playing)
        p.fillRect(rect(), QColor(0xf1, 0xdc, 0xc0));
    if (_pressed)
        p.fillRect(rect(), QColor(0, 0, 0, 40));
    if (hasFocus()) {
        p.setPen(QPen(QColor(0xd9, 0x82, 0x2b), 2));
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    p.setPen(QColor(0xdd, 0xd0, 0xbe));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void RelativeVideoView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
    }
}

void RelativeVideoView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the row cancels the open. _pressed is cleared on any button's release.
    const bool inside = rect().contains(event->position().toPoint());
    const bool wasPressed = _pressed;
    _pressed = false;
    update();
    if (event->button() == Qt::LeftButton && wasPressed && inside)
        open();
}

void RelativeVideoView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RelativeVideoView::open() {
    // _holder is a QPointer, so a holder that has been destroyed reads as null and the click is
    // ignored.
    if (!_video || !_holder)
        return;
    if (!Utility::checkNetwork()) {
        (new AlertView(QString(), QStringLiteral("未连上网，请观看离线视频!"), nullptr, QStringLiteral("确定")))->show();
        return;
    }
    // The holder reloads the detail screen with this row's video.
    _holder->loadVideoInPlace(_video);
}
