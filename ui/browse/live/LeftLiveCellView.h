// One programme row of the live screen. In the left column (upcoming
// programmes) the reminder button is its only control; in the right column
// it shows the programme's state, and an upcoming or live row opens the
// programme when clicked (or on Enter / Space). Rows carry tag 501 and hold
// their screen without owning it. Main thread only.
#pragma once

#include "app/content/Video.h"

#include <QPointer>
#include <QWidget>

class LiveViewController;
class QLabel;
class QPushButton;

class LeftLiveCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTag = 501;
    static constexpr int kLeftDirection = 102;
    static constexpr int kRightDirection = 103;
    static constexpr int kLeftWidth = 400;
    static constexpr int kRightWidth = 460;
    static constexpr int kHeight = 64;

    explicit LeftLiveCellView(QWidget* parent = nullptr);

    void setLiveCellDirection(int direction) { _liveCellDirection = direction; }
    int liveCellDirection() const { return _liveCellDirection; }
    void setParentViewController(LiveViewController* screen) { _parentViewController = screen; }
    // Fills the row for the programme; the reminder state comes from the
    // LiveState table.
    void showLiveVideo(const LiveVideoPtr& liveVideo);
    const LiveVideoPtr& liveVideo() const { return _liveVideo; }

    // The reminder button: asks the screen to subscribe or cancel.
    void notifyButtonClicked();
    // Shows the reminder as set or not; `pending` greys the button while the
    // push service has not answered.
    void setReminderSelected(bool selected);
    void setReminderPending(bool pending);
    bool isReminderSelected() const { return _reminderSelected; }
    // True for a right row that reacts to clicks (upcoming or live when built).
    bool isTappable() const { return _tappable; }
    // The click of a right row, handed to the screen on the next turn of the loop.
    void tapped();

    QLabel* nameLabel() const { return _nameLabel; }
    QLabel* timeLabel() const { return _timeLabel; }
    QLabel* time2Label() const { return _time2Label; }
    QLabel* infoLabel() const { return _infoLabel; }
    QPushButton* notifyButton() const { return _notifyButton; }

    // The state text and its colour for a programme's liveStats.
    static QString stateText(int liveStats);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void layoutRow();

    LiveVideoPtr _liveVideo;
    QPointer<LiveViewController> _parentViewController;
    int _liveCellDirection = kLeftDirection;
    bool _reminderSelected = false;
    bool _tappable = false;
    bool _hovered = false;
    QLabel* _nameLabel;
    QLabel* _timeLabel;
    QLabel* _time2Label;
    QLabel* _infoLabel;
    QPushButton* _notifyButton;
    QLabel* _rightImageView;
    QWidget* _bottomImageView;
};
