// The detail panel's content until the video detail screen exists: the
// video's title, summary and picture, and a back button. Main thread only.
#pragma once

#include "content/Video.h"
#include "ui/kit/ViewController.h"

class VideoInfoStandIn : public ViewController {
    Q_OBJECT
public:
    explicit VideoInfoStandIn(const VideoPtr& video, QWidget* parent = nullptr);
    VideoPtr video() const { return _video; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    VideoPtr _video;
};
