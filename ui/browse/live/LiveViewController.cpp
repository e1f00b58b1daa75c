/*
 * Runs the live screen: a month calendar, a panel for today's hot programme, a column of upcoming
 * programmes with reminder buttons, and a column of every programme of the chosen day. Every
 * reload goes through setChannelType, which clears the columns and calls requestDay. Answers carry
 * a generation number: answered drops stale ones, splits the rest into live-now, upcoming and past
 * groups sorted by start, and showResult builds the rows. Arrows, keys, swipes, sideways wheel
 * turns and a minute timer change the day. Reminder answers come back through ReminderReceiver to
 * reminderAnswered.
 */
#include "ui/browse/live/LiveViewController.h"

#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "app/content/WebApi.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/SystemBrowser.h"
#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/live/LeftLiveCellView.h"
#include "ui/browse/live/LiveCalendar.h"
#include "ui/browse/live/LiveReminder.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/kit/ScreenHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <ctime>

namespace {

// Frames in the 948 x 724 screen area.
const QRect kCatalogStripFrame(10, 8, 420, 50);
// The bar sits 10 points inside its strip on each side: the strip spans x 10 to 430 and the bar
// spans x 20 to 420.
const QRect kCatalogFrame(20, 8, 400, 50);
const QRect kCalendarFrame(10, 66, 420, 262);
const QRect kTodayHotFrame(10, 338, 420, 86);
const QRect kLeftCaptionFrame(10, 432, 420, 26);
const QRect kLeftColumnFrame(10, 460, 420, 256);
const QRect kRightCaptionFrame(450, 66, 488, 26);
const QRect kRightColumnFrame(450, 94, 488, 622);
// The calendar grid: 20 x 20 cells, seven a row, 30 points apart.
constexpr int kCellSize = 20;
constexpr int kCellPitch = 30;
constexpr int kGridLeft = 10;
constexpr int kGridTop = 45;
// How often a shown screen looks whether midnight has passed.
constexpr int kDayWatchMs = 60 * 1000;
// A drag wider than this, mostly sideways, is a swipe.
constexpr int kSwipeDistance = 80;

const QColor kBrown(0x8b, 0x5a, 0x2b);
const QColor kOrange(0xe8, 0x74, 0x0c);
const QColor kDarkGrey(0x55, 0x55, 0x55);
const char* const kPanelStyle = "background: #fbf7f0; border: 1px solid #e3d8c8; border-radius: 8px;";

// Shared by every instance and by the request threads' callers of now(); setNow writes it, now()
// adds it.
std::atomic<int64_t> g_clockOffset{0};  // seconds the screen's clock runs ahead of the system's

// Selecting the panel by its object name keeps the border and rounded background on the panel
// alone, so labels placed inside it do not each draw a bordered box.
QWidget* panel(const QRect& frame, const QString& name, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    view->setAttribute(Qt::WA_StyledBackground, true);
    view->setStyleSheet(QStringLiteral("QWidget#%1 { %2 }").arg(name, QString::fromUtf8(kPanelStyle)));
    view->setGeometry(frame);
    return view;
}

// The content widget is 14 points narrower than the frame and starts 10 tall. Since it is not
// resized with the area, showResult sets its height to the stacked rows, which is what lets the
// column scroll.
QScrollArea* column(const QRect& frame, const QString& name, const QString& accessible, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    kit::nameWidget(area, name, accessible);
    area->setGeometry(frame);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(false);
    auto* content = new QWidget;
    content->resize(frame.width() - 14, 10);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea#%1 { background: #fbf7f0; border: 1px solid #e3d8c8; border-radius: 8px; }").arg(name));
    return area;
}

// A live-now programme first, else an upcoming one.
LiveVideoPtr hotItem(const LiveVideoList& now, const LiveVideoList& upcoming) {
    if (!now.empty())
        return now.front();
    if (!upcoming.empty())
        return upcoming.front();
    return nullptr;
}

// The push service's answer to a reminder: the row is written or deleted on
// the request thread, then the screen hears of it on the main thread (if it
// still exists; the row is kept either way).
class ReminderReceiver : public AsyncRequestDelegate {
public:
    ReminderReceiver(LiveViewController* screen, int id, bool subscribe,
                     std::function<void(LiveViewController*, int, bool, bool)> report)
        : _screen(screen), _id(id), _subscribe(subscribe), _report(std::move(report)) {}

    // Only an int result of 0 counts as the service's acceptance. A subscription then succeeds if
    // the LiveState row already exists or is inserted, and a cancellation succeeds only if the row
    // is deleted. A helper is opened for each answer, on the request thread.
    void requestComplete(const RequestResult& result, int) override {
        const int* status = std::get_if<int>(&result);
        bool success = status && *status == 0;
        if (success) {
            DatabaseHelper db;
            if (_subscribe)
                success = db.checkLiveStateById(_id) || db.insertLiveState(_id, Text(std::string()));
            else
                success = db.deleteLiveStateById(_id);
        }
        deliver(success);
    }
    void requestError(const Text& description, int) override {
        platform::logLine("reminder failed: " + textOrEmpty(description));
        deliver(false);
    }

private:
    // Everything the report needs is copied into the closure, so it never touches this receiver
    // once queued. The QPointer is null if the screen was destroyed meanwhile, and then nothing is
    // reported.
    void deliver(bool success) {
        QPointer<LiveViewController> screen = _screen;
        auto report = _report;
        const int id = _id;
        const bool subscribe = _subscribe;
        platform::runOnMain([screen, report, id, subscribe, success] {
            if (screen)
                report(screen.data(), id, subscribe, success);
        });
    }

    QPointer<LiveViewController> _screen;
    int _id;
    bool _subscribe;
    std::function<void(LiveViewController*, int, bool, bool)> _report;
};

}  // namespace

int64_t LiveViewController::now() { return static_cast<int64_t>(std::time(nullptr)) + g_clockOffset.load(); }

void LiveViewController::setNow(std::optional<int64_t> instant) {
    // The offset makes now() return the given instant at this moment and run on with the system
    // clock afterwards. With the system at 1000 and instant 4600, the offset is 3600 and now()
    // gives 4660 sixty seconds later. Passing none restores the system clock.
    g_clockOffset = instant ? *instant - static_cast<int64_t>(std::time(nullptr)) : 0;
}

// Only the views and the calendar for today are set up here. No request goes out until the first
// viewWillAppear, and the day timer only runs while the screen is shown.
LiveViewController::LiveViewController(QWidget* parent) : ViewController(parent) {
    kit::nameWidget(this, QStringLiteral("liveScreen"), QStringLiteral("直播"));
    setTitle(QStringLiteral("直播"));
    setFocusPolicy(Qt::StrongFocus);
    resize(948, 724);
    buildViews();
    _currentModifyDate = today();
    showCalendarView();
    createWaitingView(kRightColumnFrame.center(), WaitingView::Gray);
    // A tab left open over midnight moves on to the new day by itself.
    _dayWatch = new QTimer(this);
    _dayWatch->setInterval(kDayWatchMs);
    // Each tick calls returnToToday, which acts only once the chosen date has fallen behind today.
    connect(_dayWatch, &QTimer::timeout, this, &LiveViewController::returnToToday);
}

void LiveViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // A hidden screen stops checking the date; viewWillAppear catches up on a missed midnight
    // instead.
    _dayWatch->stop();
}

// Built from now(), so a clock set through setNow moves the calendar's idea of today as well.
QDate LiveViewController::today() const { return LiveCalendar::localDate(now()); }

QPushButton* LiveViewController::makeArrow(const QString& text, const QString& name, const QString& accessible,
                                           QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    kit::nameWidget(button, name, accessible);
    button->setFont(kit::font(26, true));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: #8b5a2b; background: #f1e8da; border: 1px solid #d8ccbc; border-radius: 6px; }"
        "QPushButton:hover, QPushButton:focus { color: white; background: #e8740c; border-color: #e8740c; }"));
    return button;
}

void LiveViewController::buildViews() {
    // The bar's unchosen titles are dark: they sit on a light strip, not on
    // the shell's dark background.
    panel(kCatalogStripFrame, QStringLiteral("catalogStrip"), this);
    _catalogView = new CatalogView(this);
    _catalogView->setGeometry(kCatalogFrame);
    // Picking a channel or type in the bar reloads the chosen day through the same path as every
    // other change.
    _catalogView->setLiveTypeHandler([this](int channelType, int liveType) { setChannelType(channelType, liveType); });

    _calendarView = panel(kCalendarFrame, QStringLiteral("calendarView"), this);
    _calendar_monthLabel = new QLabel(_calendarView);
    _calendar_monthLabel->setObjectName(QStringLiteral("calendarMonthLabel"));
    _calendar_monthLabel->setGeometry(kGridLeft - 4, 10, 7 * kCellPitch, 26);
    _calendar_monthLabel->setFont(kit::font(16, true));
    _calendar_monthLabel->setStyleSheet(QStringLiteral("color: #5a3a1e; border: none; background: transparent;"));
    _calendar_monthLabel->setAlignment(Qt::AlignCenter);
    _calendarGrid = new QWidget(_calendarView);
    _calendarGrid->setObjectName(QStringLiteral("calendarGrid"));
    // The grid covers only the left 230 points, where the day cells are. It ignores the mouse, so
    // presses over it reach the widgets beneath.
    _calendarGrid->setGeometry(0, 0, 230, kCalendarFrame.height());
    _calendarGrid->setAttribute(Qt::WA_TransparentForMouseEvents);
    buildCalendarGrid();

    auto infoLabel = [this](const QString& name, int top, int height, int size, bool bold, const QString& colour) {
        auto* label = new QLabel(_calendarView);
        label->setObjectName(name);
        // The day, date and year labels share one column at x 236, to the right of the grid.
        label->setGeometry(236, top, 172, height);
        label->setFont(kit::font(size, bold));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(colour));
        return label;
    };
    _calendar_dayLabel = infoLabel(QStringLiteral("calendarDayLabel"), 18, 96, 80, true, QStringLiteral("#e8740c"));
    _calendar_dateLabel = infoLabel(QStringLiteral("calendarDateLabel"), 118, 28, 18, false, QStringLiteral("#5a3a1e"));
    _calendar_yearLabel = infoLabel(QStringLiteral("calendarYearLabel"), 148, 24, 16, false, QStringLiteral("#8b7a66"));
    _arrowLeftButton = makeArrow(QStringLiteral("‹"), QStringLiteral("arrowLeftButton"), QStringLiteral("前一天"), _calendarView);
    _arrowLeftButton->setGeometry(250, 196, 66, 44);
    connect(_arrowLeftButton, &QPushButton::clicked, this, &LiveViewController::leftClick);
    _arrowRightButton = makeArrow(QStringLiteral("›"), QStringLiteral("arrowRightButton"), QStringLiteral("后一天"), _calendarView);
    _arrowRightButton->setGeometry(328, 196, 66, 44);
    connect(_arrowRightButton, &QPushButton::clicked, this, &LiveViewController::rightClick);

    _todayHotView = panel(kTodayHotFrame, QStringLiteral("todayHotView"), this);
    _todayHotTimeLabel = new QLabel(_todayHotView);
    _todayHotTimeLabel->setObjectName(QStringLiteral("todayHotTimeLabel"));
    _todayHotTimeLabel->setGeometry(16, 10, 388, 26);
    _todayHotTimeLabel->setFont(kit::font(17, true));
    _todayHotTimeLabel->setStyleSheet(QStringLiteral("color: #e8740c; border: none; background: transparent;"));
    _todayHotNameLabel = new QLabel(_todayHotView);
    _todayHotNameLabel->setObjectName(QStringLiteral("todayHotNameLabel"));
    _todayHotNameLabel->setGeometry(16, 42, 388, 32);
    _todayHotNameLabel->setFont(kit::font(20));
    _todayHotNameLabel->setStyleSheet(QStringLiteral("color: #3b2f25; border: none; background: transparent;"));
    _todayNoHotLabel = new QLabel(QStringLiteral("今日热点 暂无直播节目"), _todayHotView);
    _todayNoHotLabel->setObjectName(QStringLiteral("todayNoHotLabel"));
    _todayNoHotLabel->setGeometry(16, 10, 388, 66);
    _todayNoHotLabel->setFont(kit::font(18));
    _todayNoHotLabel->setAlignment(Qt::AlignCenter);
    _todayNoHotLabel->setStyleSheet(QStringLiteral("color: #8b7a66; border: none; background: transparent;"));
    _todayNoHotLabel->hide();

    auto caption = [this](const QRect& frame, const QString& name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setGeometry(frame);
        label->setFont(kit::font(16, true));
        label->setStyleSheet(QStringLiteral("color: #e8dcc4;"));
        return label;
    };
    _leftCaption = caption(kLeftCaptionFrame, QStringLiteral("leftCaption"), QStringLiteral("即将开始 · 预约提醒"));
    _rightCaption = caption(kRightCaptionFrame, QStringLiteral("rightCaption"), QString());
    _videoLeftScrollView = column(kLeftColumnFrame, QStringLiteral("videoLeftScrollView"), QStringLiteral("即将开始的节目"), this);
    _videoRightScrollView = column(kRightColumnFrame, QStringLiteral("videoRightScrollView"), QStringLiteral("当天全部节目"), this);

    _leftEmptyLabel = new QLabel(QStringLiteral("当天没有即将开始的节目"), _videoLeftScrollView);
    _leftEmptyLabel->setObjectName(QStringLiteral("leftEmptyLabel"));
    _leftEmptyLabel->setFont(kit::font(15));
    _leftEmptyLabel->setAlignment(Qt::AlignCenter);
    _leftEmptyLabel->setStyleSheet(QStringLiteral("color: #8b7a66; background: transparent; border: none;"));
    _leftEmptyLabel->setGeometry(0, 100, kLeftColumnFrame.width(), 40);
    _leftEmptyLabel->hide();

    _rightNodataButton = new QPushButton(QStringLiteral("暂无节目，点击重新加载"), _videoRightScrollView);
    kit::nameWidget(_rightNodataButton, QStringLiteral("rightNodataButton"), QStringLiteral("重新加载"));
    _rightNodataButton->setFont(kit::font(17));
    _rightNodataButton->setCursor(Qt::PointingHandCursor);
    _rightNodataButton->setIcon(QIcon(kit::picture(QStringLiteral("no_video"))));
    _rightNodataButton->setIconSize(QSize(60, 45));
    _rightNodataButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: #8b5a2b; background: transparent; border: 1px dashed #d8ccbc; border-radius: 8px; padding: 8px; }"
        "QPushButton:hover, QPushButton:focus { color: #e8740c; border-color: #e8740c; }"));
    _rightNodataButton->resize(300, 70);
    // Centred in the right column: (488 - 300) / 2 = 94 across and (622 - 70) / 2 = 276 down.
    _rightNodataButton->move((kRightColumnFrame.width() - 300) / 2, (kRightColumnFrame.height() - 70) / 2);
    _rightNodataButton->hide();
    // A click during a load does nothing. Otherwise the same channel and type are requested again
    // for the chosen day.
    connect(_rightNodataButton, &QPushButton::clicked, this, [this] {
        if (isWaiting())
            return;
        _rightNodataButton->hide();
        setChannelType(_channelType, _liveType);
    });

    setTabOrder(_arrowLeftButton, _arrowRightButton);
}

// --- Loading ---

void LiveViewController::setChannelType(int channelType, int liveType) {
    // Only one load runs at a time: a change asked for while waiting is dropped, not queued.
    // Pending requests of other screens are cancelled too, and both columns and the hot panel are
    // emptied before the new request.
    if (isWaiting())
        return;
    showWaitingView(true);
    BrowseHost::cancelAllRequests();
    kit::cleanView(_videoLeftScrollView->widget(), false);
    kit::cleanView(_videoRightScrollView->widget(), false);
    _rightNodataButton->hide();
    _leftEmptyLabel->hide();
    _todayHotNameLabel->hide();
    _todayHotTimeLabel->hide();
    _todayNoHotLabel->hide();
    _liveType = liveType;
    if (channelType != _channelType) {
        _channelType = channelType;
        _catalogView->setChannelType(channelType);
        // The bar is resized only when the channel changes, to the height kit::tagOf reports for
        // it after setChannelType.
        _catalogView->resize(kCatalogFrame.width(), kit::tagOf(_catalogView));
    }
    requestDay();
}

void LiveViewController::requestDay() {
    // Each request gets a fresh number. An answer to an earlier request, such as one for a day
    // since left, carries an older number and is ignored in answered.
    const int generation = ++_generation;
    _rightCaption->setText(QStringLiteral("%1月%2日 全部节目").arg(_currentModifyDate.month()).arg(_currentModifyDate.day()));
    auto receiver = RequestReceiver<LiveViewController>::make(
        this,
        [generation](LiveViewController* self, const RequestResult& result, int) {
            self->answered(generation, std::get_if<LiveVideoList>(&result));
        },
        [generation](LiveViewController* self, const Text&, int) { self->answered(generation, nullptr); });
    // The request names the chosen day by LiveCalendar::dayInstant, the same value answered later
    // uses to judge each programme's state.
    const int64_t day = LiveCalendar::dayInstant(_currentModifyDate);
    if (_liveType == kSportsType)
        WebApi::getLiveVideoSportList(day, receiver, kListContext);
    else
        WebApi::getLiveVideoList(day, receiver, kListContext);
}

void LiveViewController::answered(int generation, const LiveVideoList* list) {
    if (generation != _generation)
        return;
    // Recorded so showResult can tell a failed load from a day with no programmes when it words
    // the reload button.
    _answerFailed = list == nullptr;
    _videoNowLiveList.clear();
    _videoFutureLiveList.clear();
    _videoBackLiveList.clear();
    const int64_t clock = now();
    const int64_t day = LiveCalendar::dayInstant(_currentModifyDate);
    // A failed answer runs through the same loop with this empty list, so the groups are still
    // cleared and the screen still redrawn.
    static const LiveVideoList kNoAnswer;
    for (const LiveVideoPtr& programme : list ? *list : kNoAnswer) {
        if (!programme)
            continue;
        // For any type but sports, only programmes whose programName equals kInterviewProgramName
        // are kept.
        if (_liveType != kSportsType && textOrEmpty(programme->programName) != kInterviewProgramName)
            continue;
        // The state shown is the state by this screen's clock, not the
        // moment the answer was read.
        programme->updateLiveStats(clock);
        // getState 0 goes to the live-now group, 1 to the past group and 2 to the upcoming group;
        // any other value is not shown.
        switch (programme->getState(day, clock)) {
        case 0: _videoNowLiveList.push_back(programme); break;
        case 1: _videoBackLiveList.push_back(programme); break;
        case 2: _videoFutureLiveList.push_back(programme); break;
        default: break;
        }
    }
    // Each group in the order of the day, whatever order the service sent.
    auto byStart = [](const LiveVideoPtr& a, const LiveVideoPtr& b) {
        // A programme without a start time sorts as 0, ahead of all timed ones. Because the sort
        // is stable, programmes with equal starts keep the order the service sent.
        return a->startLiveTime.value_or(0) < b->startLiveTime.value_or(0);
    };
    for (LiveVideoList* group : {&_videoNowLiveList, &_videoFutureLiveList, &_videoBackLiveList})
        std::stable_sort(group->begin(), group->end(), byStart);
    showResult();
}

void LiveViewController::showResult() {
    if (BrowseHost::host())
        BrowseHost::host()->setParentViewController(this);

    QWidget* left = _videoLeftScrollView->widget();
    int top = 0;
    // Only upcoming programmes go in the left column. top grows by each row's height, so every row
    // starts where the previous one ended.
    for (const LiveVideoPtr& programme : _videoFutureLiveList)
        top += addRow(left, LeftLiveCellView::kLeftDirection, programme, top);
    // At least 10 tall, so an empty column still has its content widget.
    left->resize(kLeftColumnFrame.width() - 14, std::max(top, 10));
    _leftEmptyLabel->setVisible(_videoFutureLiveList.empty());
    _leftEmptyLabel->raise();

    // This must run before the upcoming list is cleared below, since the hot programme may come
    // from that list.
    showTodayHot();

    QWidget* right = _videoRightScrollView->widget();
    top = 0;
    const bool any = !_videoNowLiveList.empty() || !_videoFutureLiveList.empty() || !_videoBackLiveList.empty();
    if (any) {
        _rightNodataButton->hide();
        // The right column lists live-now programmes first, then upcoming, then past.
        for (const LiveVideoList* group : {&_videoNowLiveList, &_videoFutureLiveList, &_videoBackLiveList})
            for (const LiveVideoPtr& programme : *group)
                top += addRow(right, LeftLiveCellView::kRightDirection, programme, top);
    } else {
        _rightNodataButton->setText(_answerFailed ? QStringLiteral("加载失败，点击重新加载")
                                                  : QStringLiteral("暂无节目，点击重新加载"));
        _rightNodataButton->show();
        _rightNodataButton->raise();
    }
    right->resize(kRightColumnFrame.width() - 14, std::max(top, 10));
    showWaitingView(false);
    // After drawing, only the live-now list is kept; the upcoming and past groups are emptied.
    _videoFutureLiveList.clear();
    _videoBackLiveList.clear();
}

// The return value is the row's height, which the callers add to top to stack the next row at x 4.
int LiveViewController::addRow(QWidget* column, int direction, const LiveVideoPtr& programme, int top) {
    auto* row = new LeftLiveCellView(column);
    row->setLiveCellDirection(direction);
    row->setParentViewController(this);
    row->showLiveVideo(programme);
    row->move(4, top);
    row->show();
    return row->height();
}

void LiveViewController::showTodayHot() {
    LiveVideoPtr hot = hotItem(_videoNowLiveList, _videoFutureLiveList);
    _todayNoHotLabel->setVisible(!hot);
    _todayHotNameLabel->setVisible(hot != nullptr);
    _todayHotTimeLabel->setVisible(hot != nullptr);
    if (!hot)
        return;
    _todayHotTimeLabel->setText(
        QStringLiteral("今日热点 %1 - %2").arg(LiveCalendar::clockText(hot->startLiveTime), LiveCalendar::clockText(hot->endTime)));
    const QString title = QString::fromStdString(textOrEmpty(hot->title));
    // Long titles are cut to the label's 388-point width with an ellipsis; the full title is shown
    // as a tooltip.
    _todayHotNameLabel->setText(_todayHotNameLabel->fontMetrics().elidedText(title, Qt::ElideRight, 388));
    _todayHotNameLabel->setToolTip(title);
}

QList<LeftLiveCellView*> LiveViewController::leftRows() const {
    // Direct children only: the rows built by addRow, not widgets nested inside them.
    return _videoLeftScrollView->widget()->findChildren<LeftLiveCellView*>(Qt::FindDirectChildrenOnly);
}

QList<LeftLiveCellView*> LiveViewController::rightRows() const {
    return _videoRightScrollView->widget()->findChildren<LeftLiveCellView*>(Qt::FindDirectChildrenOnly);
}

void LiveViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    _dayWatch->start();
    // The arrow keys change the day from the moment the tab is shown.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    // While _channelType is below zero no channel has been loaded yet; the first showing starts on
    // today with the sports type.
    if (_channelType < 0) {
        // The first showing loads, not the launch: a tab never shown costs
        // no request.
        _currentModifyDate = today();
        showCalendarView();
        setChannelType(kChannelType, kSportsType);
        return;
    }
    // If the date changed while the screen was hidden, the calendar is redrawn and the day
    // reloaded. If a load is still out, it falls through to requestDay below, which asks for the
    // new date, and the raised generation drops the older answer.
    if (_currentModifyDate != today()) {
        _currentModifyDate = today();
        showCalendarView();
        if (!isWaiting()) {
            setChannelType(kChannelType, _liveType);
            return;
        }
    }
    // A load another screen cancelled never answers: ask again.
    if (isWaiting())
        requestDay();
}

// --- Calendar ---

void LiveViewController::buildCalendarGrid() {
    QFont cellFont = kit::font(15);
    auto place = [&](QLabel* label, int cell) {
        // Cell c sits in column c % 7 and row c / 7, enlarged by 2 points on each side. Cell 9
        // lands at x 10 + 2 * 30 - 2 = 68, y 45 + 1 * 30 - 2 = 73, size 24.
        label->setGeometry(kGridLeft + (cell % 7) * kCellPitch - 2, kGridTop + (cell / 7) * kCellPitch - 2, kCellSize + 4,
                           kCellSize + 4);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(cellFont);
    };
    for (int column = 0; column < 7; ++column) {
        auto* head = new QLabel(LiveCalendar::weekdayHead(column), _calendarGrid);
        head->setObjectName(QStringLiteral("calendarHead"));
        // Columns 0 and 6 are the weekend heads, drawn orange; the rest are dark grey.
        const bool weekend = column == 0 || column == 6;
        head->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent; font-weight: bold;")
                                .arg((weekend ? kOrange : kDarkGrey).name()));
        place(head, column);
    }
    // The disc behind the chosen day, moved rather than restyled: styling
    // forty labels anew on every day change costs more than the whole load.
    _calendarChosenDisc = new QLabel(_calendarGrid);
    _calendarChosenDisc->setObjectName(QStringLiteral("calendarChosenDisc"));
    _calendarChosenDisc->setStyleSheet(QStringLiteral("background: #e8740c; border: none; border-radius: 12px;"));
    _calendarChosenDisc->resize(kCellSize + 4, kCellSize + 4);
    // Six weeks of cells after the heads: blanks first, then the days.
    for (int i = 0; i < 42; ++i) {
        auto* cell = new QLabel(_calendarGrid);
        place(cell, 7 + i);
        cell->setAutoFillBackground(false);
        _calendarCells.append(cell);
    }
}

void LiveViewController::showCalendarView() {
    const QDate day = _currentModifyDate;
    _calendar_dayLabel->setText(QString::number(day.day()));
    _calendar_dateLabel->setText(LiveCalendar::dateText(day));
    _calendar_yearLabel->setText(QString::number(day.year()));
    _calendar_monthLabel->setText(QStringLiteral("%1年%2月").arg(day.year()).arg(day.month()));

    // With 3 leading blanks in a 30-day month, cells 0 to 2 stay visible but empty, cells 3 to 32
    // show days 1 to 30, and cells 33 to 41 are hidden.
    const int blanks = LiveCalendar::leadingBlanks(day);
    const int days = day.daysInMonth();
    const QDate now = today();
    QFont plain = kit::font(15);
    QFont bold = kit::font(15, true);
    for (int i = 0; i < _calendarCells.size(); ++i) {
        QLabel* cell = _calendarCells[i];
        const int d = i - blanks + 1;
        if (i < blanks || d > days) {
            // Only the leading blanks carry the name calendarBlank, which calendarBlankCells
            // counts; trailing cells lose any name.
            cell->setObjectName(i < blanks ? QStringLiteral("calendarBlank") : QString());
            cell->clear();
            cell->setVisible(i < blanks);
            continue;
        }
        const QDate date(day.year(), day.month(), d);
        // (7 + i) % 7 equals i % 7, the cell's column, so columns 0 and 6 count as the weekend,
        // matching the heads.
        const bool weekend = (7 + i) % 7 == 0 || (7 + i) % 7 == 6;
        const bool chosen = d == day.day();
        cell->setObjectName(QStringLiteral("calendarDay"));
        cell->setText(QString::number(d));
        QPalette palette = cell->palette();
        // The chosen day is white so it reads on the orange disc. Weekend days and today are
        // orange, and every other day is brown.
        palette.setColor(QPalette::WindowText, chosen ? QColor(Qt::white) : (weekend || date == now) ? kOrange : kBrown);
        cell->setPalette(palette);
        cell->setFont(chosen || date == now ? bold : plain);
        cell->setProperty("chosen", chosen);
        cell->setProperty("today", date == now);
        cell->show();
        if (chosen)
            _calendarChosenDisc->move(cell->pos());
    }
    // Lowered beneath the day labels so the chosen day's number is drawn over it.
    _calendarChosenDisc->lower();
    _calendarView->setAccessibleDescription(LiveCalendar::dateText(day));
}

QList<QLabel*> LiveViewController::calendarDayCells() const {
    const int blanks = LiveCalendar::leadingBlanks(_currentModifyDate);
    // The day cells are the slice that starts after the leading blanks and holds as many cells as
    // the month has days.
    return _calendarCells.mid(blanks, _currentModifyDate.daysInMonth());
}

// Counted by the object name showCalendarView gives, so the result holds for the month last drawn.
int LiveViewController::calendarBlankCells() const {
    int blanks = 0;
    for (QLabel* cell : _calendarCells)
        blanks += cell->objectName() == QLatin1String("calendarBlank") ? 1 : 0;
    return blanks;
}

void LiveViewController::leftClick() {
    if (isWaiting())
        return;
    // The chosen date can only be behind today if midnight passed since it was chosen.
    if (_currentModifyDate < today()) {
        // Midnight passed while the screen was open: a past day is no
        // choice, today is.
        returnToToday();
        return;
    }
    if (_currentModifyDate == today()) {
        // No day before today: only the calendar is drawn again.
        showCalendarView();
        return;
    }
    changeDay(false);
}

void LiveViewController::returnToToday() {
    // A no-op while loading or while the chosen date is today or later, so the timer only ever
    // moves a stale date forward.
    if (isWaiting() || _currentModifyDate >= today())
        return;
    _currentModifyDate = today();
    showCalendarView();
    setChannelType(_channelType, _liveType);
}

void LiveViewController::rightClick() {
    if (isWaiting())
        return;
    // Nothing here bounds the forward step; how far ahead the calendar goes depends on
    // LiveCalendar::modifyCurrentCalendar.
    changeDay(true);
}

void LiveViewController::changeDay(bool forward) {
    // The calendar is redrawn before the load so the new date shows while the request is out.
    _currentModifyDate = LiveCalendar::modifyCurrentCalendar(_currentModifyDate, forward);
    showCalendarView();
    setChannelType(_channelType, _liveType);
}

void LiveViewController::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left: leftClick(); return;
    case Qt::Key_Right: rightClick(); return;
    // F5 reloads the chosen day, unless a load is already running.
    case Qt::Key_F5:
        if (!isWaiting())
            setChannelType(_channelType, _liveType);
        return;
    default: ViewController::keyPressEvent(event);
    }
}

void LiveViewController::mousePressEvent(QMouseEvent* event) {
    // Only a left press records a starting point; any other button leaves it null, so its release
    // never counts as a swipe.
    _pressAt = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint();
    setFocus(Qt::MouseFocusReason);
    ViewController::mousePressEvent(event);
}

void LiveViewController::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressAt.isNull() && event->button() == Qt::LeftButton) {
        const QPoint moved = event->position().toPoint() - _pressAt;
        // The drag must be at least 80 points sideways and more than twice its vertical travel. A
        // drag of (100, 40) is a swipe, but (100, 60) is not. A drag to the right calls
        // handleRightSwipeFrom.
        if (std::abs(moved.x()) >= kSwipeDistance && std::abs(moved.x()) > 2 * std::abs(moved.y()))
            moved.x() > 0 ? handleRightSwipeFrom() : handleLeftSwipeFrom();
    }
    _pressAt = QPoint();
    ViewController::mouseReleaseEvent(event);
}

void LiveViewController::wheelEvent(QWheelEvent* event) {
    // A sideways wheel or touchpad swipe changes the day, one step per notch.
    const int dx = event->angleDelta().x();
    // 120 angle-delta units is one wheel notch. Each event steps once, so an event of 240 still
    // changes the day only once, and a turn that is more vertical than sideways scrolls as usual.
    if (std::abs(dx) >= 120 && std::abs(dx) > std::abs(event->angleDelta().y())) {
        dx > 0 ? handleRightSwipeFrom() : handleLeftSwipeFrom();
        event->accept();
        return;
    }
    ViewController::wheelEvent(event);
}

// --- Rows ---

void LiveViewController::liveVideoTapped(const LiveVideoPtr& liveVideo) {
    if (!liveVideo)
        return;
    // The list may have been open for hours: the times decide, not the
    // state the programme had when the list arrived.
    liveVideo->updateLiveStats(now());
    // Rows in the right column that hold this very programme object are redrawn with the fresh
    // state.
    for (LeftLiveCellView* row : rightRows())
        if (row->liveVideo() == liveVideo)
            row->showLiveVideo(liveVideo);
    // With liveStats 2, the topic link opens in the system browser if there is one. Only liveStats
    // 0 plays the video, and any other value does nothing.
    if (liveVideo->liveStats == 2) {
        if (!isEmptyText(liveVideo->topicUrl))
            platform::openInBrowser(*liveVideo->topicUrl);
        return;
    }
    if (liveVideo->liveStats != 0)
        return;
    // Playing needs the network; without it a notice is shown instead of opening the player.
    if (!Utility::checkNetwork()) {
        showToast(QStringLiteral("没有联网,请收看缓存视频"));
        return;
    }
    BrowseHost::openVideo(liveVideo, this);
}

void LiveViewController::showToast(const QString& message) {
    (new AlertView(QString(), message, {}, QStringLiteral("确定")))->show();
}

// --- Reminders ---

void LiveViewController::notifyButtonClicked(LeftLiveCellView* row) {
    if (!row || !row->liveVideo())
        return;
    const LiveVideoPtr programme = row->liveVideo();
    std::optional<LiveReminder::Key> key = LiveReminder::keyOf(*programme);
    // A programme with neither a usable stage id nor a live cast id cannot be subscribed, and the
    // click only reports failure.
    if (!key) {
        showToast(QStringLiteral("操作失败"));
        return;
    }
    // While a request for this key is out, further clicks on any row with the same key are
    // ignored.
    if (_pendingReminders.contains(key->id))
        return;
    // The click flips the row's current state: an unselected reminder subscribes and a selected
    // one cancels.
    const bool subscribe = !row->isReminderSelected();
    // Without a host, the form is sent with an empty token.
    const std::string token = BrowseHost::host() ? BrowseHost::host()->deviceToken() : std::string();
    _pendingReminders.insert(key->id);
    row->setReminderPending(true);
    auto receiver = std::make_shared<ReminderReceiver>(
        this, key->id, subscribe, [](LiveViewController* self, int id, bool subscribed, bool success) {
            self->reminderAnswered(id, subscribed, success);
        });
    WebApi::submit(Setting::getDeviceSubscribeUrl(),
                   LiveReminder::form(*programme, *key, _currentModifyDate, token, subscribe),
                   LiveReminder::kDataType, receiver, LiveReminder::kContext);
}

void LiveViewController::reminderAnswered(int id, bool subscribe, bool success) {
    // Every row with this key is updated, in both columns, so a programme listed twice changes in
    // both places. Pending ends whatever the outcome, but the selection changes only on success.
    _pendingReminders.remove(id);
    for (const QList<LeftLiveCellView*>& rows : {leftRows(), rightRows()})
        for (LeftLiveCellView* row : rows) {
            if (!row->liveVideo())
                continue;
            std::optional<LiveReminder::Key> key = LiveReminder::keyOf(*row->liveVideo());
            if (!key || key->id != id)
                continue;
            row->setReminderPending(false);
            if (success)
                row->setReminderSelected(subscribe);
        }
    if (!success)
        showToast(QStringLiteral("操作失败"));
    else
        showToast(subscribe ? QStringLiteral("订阅成功") : QStringLiteral("取消订阅成功"));
}
