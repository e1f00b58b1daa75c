// The live tab: the live programmes of one chosen day in two categories
// (sports casts, guest interviews) chosen in the filter bar; a month
// calendar with arrows (forward freely, back no further than today); the
// upcoming programmes on the left with their reminder buttons; every
// programme of the day on the right with its state; the day's hot item; and
// a button that reloads an empty day. Reminders are kept in the LiveState
// table and registered with the push service.
//
// The screen keeps its own clock (now()), which tests may set to a fixed
// instant; every decision about "today" and a programme's state reads it.
// The waiting indicator doubles as the load lock: day changes and reloads
// are refused while it spins. Main thread only.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "ui/kit/ViewController.h"

#include <QDate>
#include <QList>
#include <QPoint>
#include <QSet>

#include <cstdint>
#include <optional>

class CatalogView;
class LeftLiveCellView;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

class LiveViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kChannelType = 9;
    static constexpr int kListContext = 0;
    static constexpr int kSportsType = 1;
    static constexpr int kInterviewType = 2;
    // The programme name that marks a guest interview in the programme list.
    static constexpr const char* kInterviewProgramName = "嘉聊";

    explicit LiveViewController(QWidget* parent = nullptr);

    // The screen's clock, seconds since 1970: the system's, or the instant
    // given to setNow advancing with it.
    static int64_t now();
    // Test hook: the clock reads `instant` now and runs on from there; an
    // empty value gives the system's clock back.
    static void setNow(std::optional<int64_t> instant);

    // Loads the chosen day for a category (1 sports, 2 interviews); nothing
    // while a load is under way.
    void setChannelType(int channelType, int liveType);
    int getChannelType() const { return _channelType; }
    int getLiveType() const { return _liveType; }
    // The programmes on air in the last answer (the detail screen lists them).
    const LiveVideoList& videoNowLiveList() const { return _videoNowLiveList; }
    QDate currentModifyDate() const { return _currentModifyDate; }
    // Today by the screen's clock, in the device zone.
    QDate today() const;

    // An alert with the message and the single button "确定".
    void showToast(const QString& message);

    // Back one day (never before today) / forward one day.
    void leftClick();
    void rightClick();
    void handleRightSwipeFrom() { leftClick(); }
    void handleLeftSwipeFrom() { rightClick(); }

    // A row's reminder button: subscribes or cancels through the push service.
    void notifyButtonClicked(LeftLiveCellView* row);
    // A click on a right row, decided by the programme's times at this moment.
    void liveVideoTapped(const LiveVideoPtr& liveVideo);

    // The first showing loads today's sports; a later one on another day
    // returns to today, and one that finds a load cancelled by another
    // screen asks again.
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // When the chosen day has become a past day (midnight passed while the
    // screen was shown), goes to today and loads it; nothing otherwise. A
    // timer calls it every minute while the screen is shown.
    void returnToToday();

    // For tests and scripts.
    CatalogView* catalogView() const { return _catalogView; }
    QList<LeftLiveCellView*> leftRows() const;
    QList<LeftLiveCellView*> rightRows() const;
    QPushButton* arrowLeftButton() const { return _arrowLeftButton; }
    QPushButton* arrowRightButton() const { return _arrowRightButton; }
    QPushButton* rightNodataButton() const { return _rightNodataButton; }
    QLabel* calendarDayLabel() const { return _calendar_dayLabel; }
    QLabel* calendarDateLabel() const { return _calendar_dateLabel; }
    QLabel* calendarYearLabel() const { return _calendar_yearLabel; }
    // The day-number labels of the grid, in order, and the empty cells before them.
    QList<QLabel*> calendarDayCells() const;
    int calendarBlankCells() const;
    QLabel* todayHotNameLabel() const { return _todayHotNameLabel; }
    QLabel* todayHotTimeLabel() const { return _todayHotTimeLabel; }
    QLabel* todayNoHotLabel() const { return _todayNoHotLabel; }
    bool isLoading() const { return isWaiting(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void buildViews();
    void buildCalendarGrid();
    void showCalendarView();
    void requestDay();
    void answered(int generation, const LiveVideoList* list);
    void showResult();
    void showTodayHot();
    // A row for the programme in a column at `top`; returns its height.
    int addRow(QWidget* column, int direction, const LiveVideoPtr& programme, int top);
    void changeDay(bool forward);
    void reminderAnswered(int id, bool subscribe, bool success);
    static QPushButton* makeArrow(const QString& text, const QString& name, const QString& accessible, QWidget* parent);

    int _channelType = -1;
    int _liveType = kSportsType;
    QDate _currentModifyDate;
    bool _answerFailed = false;       // the last load failed (columns empty)
    int _generation = 0;              // answers of older loads are dropped
    QSet<int> _pendingReminders;      // reminder keys the push service has not answered yet
    LiveVideoList _videoNowLiveList;
    LiveVideoList _videoFutureLiveList;
    LiveVideoList _videoBackLiveList;
    QPoint _pressAt;                  // where a drag (a swipe) began; null when none
    QTimer* _dayWatch;                // runs while the screen is shown

    CatalogView* _catalogView;
    QWidget* _calendarView;
    QLabel* _calendar_monthLabel;
    QLabel* _calendar_dayLabel;
    QLabel* _calendar_dateLabel;
    QLabel* _calendar_yearLabel;
    QWidget* _calendarGrid;
    QLabel* _calendarChosenDisc;
    QList<QLabel*> _calendarCells;   // the 42 cells after the weekday heads
    QPushButton* _arrowLeftButton;
    QPushButton* _arrowRightButton;
    QWidget* _todayHotView;
    QLabel* _todayHotNameLabel;
    QLabel* _todayHotTimeLabel;
    QLabel* _todayNoHotLabel;
    QLabel* _leftCaption;
    QLabel* _rightCaption;
    QScrollArea* _videoLeftScrollView;
    QScrollArea* _videoRightScrollView;
    QLabel* _leftEmptyLabel;
    QPushButton* _rightNodataButton;
};
