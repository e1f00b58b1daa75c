// One row of the detail screen's related list: the video's picture, its
// title on as many lines as it needs, and from the video's own detail either
// "%d集全" and "%d分" (programmes) or "播放：%d". A click (or Enter) with
// network reloads the detail screen with the row's video; without network it
// says so. Main thread only.
#pragma once

#include "app/content/Video.h"

#include <QPointer>
#include <QWidget>

class Downloading;
class QLabel;
class VideoInfoViewController;

class RelativeVideoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 316;

    RelativeVideoView(VideoInfoViewController* holder, QWidget* parent);
    void showVideo(const VideoPtr& video);
    VideoPtr video() const { return _video; }
    void setPlaying(bool playing);
    bool isPlaying() const { return _playing; }
    QString secondLine() const;

    // A finished download as the record the detail screen plays.
    static VideoPtr videoOf(const Downloading& downloading);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void describeState();
    void open();
    void showDetail(const VideoDetailPtr& detail);

    QPointer<VideoInfoViewController> _holder;
    VideoPtr _video;
    QLabel* _picture;
    QLabel* _title;
    QLabel* _second;
    QLabel* _playingMark;
    bool _pressed = false;
    bool _playing = false;
};
