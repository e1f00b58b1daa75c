/*
 * The detail panel's content, built once in the constructor with fixed geometry. It shows a back
 * button, the title, a picture, and the summary. The "detailPanel" property makes
 * ApplicationScreens::createPanel give it a detail panel. The back button and Escape both close it
 * through BrowseHost's delegate. The picture starts as a bundled default and is replaced when the
 * thumbnail download delivers an image.
 */
#include "VideoInfoStandIn.h"

#include "BrowseHost.h"
#include "ImageReceiver.h"
#include "VexaVideoHDAppDelegate.h"
#include "content/WebImageApi.h"
#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

VideoInfoStandIn::VideoInfoStandIn(const VideoPtr& video, QWidget* parent) : ViewController(parent), _video(video) {
    kit::nameWidget(this, QStringLiteral("videoInfoViewController"), QStringLiteral("视频详情"));
    setProperty("detailPanel", true);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("VideoInfoStandIn { background: #f7f3ec; border: 1px solid #c8b49a; }"));
    resize(1004, 748);
    // A null video gives an empty title and summary, and no thumbnail download is started.
    const QString title = video ? QString::fromStdString(textOrEmpty(video->title)) : QString();
    setTitle(title);

    auto* back = new QPushButton(QStringLiteral("返回"), this);
    kit::nameWidget(back, QStringLiteral("backButton"), QStringLiteral("返回"));
    back->setFont(kit::font(16));
    back->setGeometry(20, 14, 80, 36);
    // Clicks do nothing while no delegate is set.
    connect(back, &QPushButton::clicked, this, [] {
        if (BrowseHost::delegate())
            BrowseHost::delegate()->dismissVideoInfoView(true);
    });

    auto* name = new QLabel(title, this);
    name->setObjectName(QStringLiteral("videoTitleLabel"));
    name->setFont(kit::font(24, true));
    name->setStyleSheet(QStringLiteral("color: #5a3a1e;"));
    name->setGeometry(120, 14, 860, 36);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("videoPicture"));
    picture->setPixmap(kit::picture(QStringLiteral("gallery_default")));
    picture->setScaledContents(true);
    picture->setGeometry(20, 70, 480, 270);

    auto* summary = new QLabel(video ? QString::fromStdString(textOrEmpty(video->description)) : QString(), this);
    summary->setWordWrap(true);
    summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summary->setFont(kit::font(15));
    summary->setGeometry(520, 70, 460, 270);

    // Only a non-empty thumbnail URL starts a download. The receiver is bound to the picture label
    // and swaps the default image for the downloaded one.
    if (video && !isEmptyText(video->thumbnailUrl))
        WebImageApi::downloadImage(video->thumbnailUrl,
                                   ImageReceiver<QLabel>::make(picture, [](QLabel* label, const QImage& image, int) {
                                       label->setPixmap(QPixmap::fromImage(image));
                                   }),
                                   0);
}

void VideoInfoStandIn::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed only when a delegate exists to close the panel. Otherwise it goes to the
    // base class like any other key.
    if (event->key() == Qt::Key_Escape && BrowseHost::delegate()) {
        BrowseHost::delegate()->dismissVideoInfoView(true);
        return;
    }
    ViewController::keyPressEvent(event);
}
