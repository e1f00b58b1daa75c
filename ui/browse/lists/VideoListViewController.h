// A channel's or topic's video list in the list panel: five columns, the
// filter bar, paging at the bottom, a play-history button and a close
// button. Main thread only.
#pragma once

#include "ui/browse/lists/VideoListScreen.h"
#include "ui/kit/Popover.h"

#include <QPointer>

class QPushButton;

class VideoListViewController : public VideoListScreen {
    Q_OBJECT
public:
    static constexpr int kListContext = 0;
    static constexpr int kWidth = 948;
    static constexpr int kHeight = 724;

    explicit VideoListViewController(QWidget* parent = nullptr);
    void setChannelType(int channelType) override;
    void popCloseViewController();
    // Opens the play history under its button, as the first page does.
    void showPlayHistory();
    QPushButton* closeButton() const { return _closeButton; }
    QPushButton* playHistoryButton() const { return _playHistoryButton; }
    Popover* historyPopover() const { return _popoverCon; }

protected:
    QRect listArea() const override;
    int listContext() const override { return kListContext; }
    // The panel's bar names the topic already.
    bool showsTopicHeader() const override { return false; }
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* _titleLabel;
    QPushButton* _closeButton;
    QPushButton* _playHistoryButton;
    QPointer<Popover> _popoverCon;
};
