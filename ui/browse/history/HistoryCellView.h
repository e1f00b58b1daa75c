// One row of a history list: a query of the search history, or a played
// video with its length and how much of it was watched. Its button deletes
// the row in edit mode and, in the play history, opens the video otherwise.
// Main thread only.
#pragma once

#include "app/content/Video.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class SearchHistoryViewController;
class ViewController;

class HistoryCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 55;
    static constexpr int kTag = 501;

    // The watched share of a played video as the row shows it: "100%" when
    // watched to the end, otherwise the position over the duration (both
    // milliseconds) within 0…100, and "1%" for a started video that rounds to
    // none. Empty (the line hides) when the duration is not a positive number.
    static QString playedPercentText(int playPosition, const Text& duration);
    // The duration text's leading whole number, 0 when it has none.
    static long long leadingNumber(const Text& text);

    explicit HistoryCellView(QWidget* parent = nullptr);

    void setParentViewController(SearchHistoryViewController* list) { _parentViewController = list; }
    void setParentSearchViewController(ViewController* opener) { _parentSearchViewController = opener; }
    void setChannelType(int channelType) { _channelType = channelType; }
    void setIsEdit(bool isEdit) { _isEdit = isEdit; }
    void showVideo(const VideoPtr& video);

    VideoPtr video() const { return _video; }
    QString titleText() const;
    QString timeText() const;
    QString percentText() const;
    bool isPercentShown() const;
    QPushButton* rowButton() const { return _deletebutton; }

    // A click on a search-history row: searches the query again.
    void handleCellTap();
    void deleteButtonClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void openVideo();

    VideoPtr _video;
    int _channelType = 0;
    bool _isEdit = false;
    bool _pressed = false;
    QPointer<SearchHistoryViewController> _parentViewController;
    QPointer<ViewController> _parentSearchViewController;
    QLabel* _videoTitle;
    QLabel* _videoTime;
    QLabel* _playedPercents;
    QPushButton* _deletebutton;
};
