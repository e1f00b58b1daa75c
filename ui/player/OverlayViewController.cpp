/*
 * Builds and drives the controls drawn over the player's picture. These are a top bar (back,
 * title, list, lock, battery), a bottom bar (transport buttons, progress slider, time, subtitles
 * and two sliding button pages), and floating views for pause, lock, buffering, subtitles,
 * advertisements, volume, help, media information and the play list. Buttons with a tag, and most
 * keys, end in panelButtonClicked. Some buttons change their tag (pause and play, the size modes,
 * showing and hiding information), so the tag is read at click time. Requests go to the
 * OverlayPlayer, which pushes state back through setProgress, setMaxProgress, setPaused and the
 * show methods. A single-shot timer hides the bars after inactivity, and a locked screen ignores
 * almost every input except unlocking.
 */
#include "ui/player/OverlayViewController.h"

#include "ui/kit/Kit.h"
#include "ui/kit/Toast.h"
#include "ui/player/CustomSlider.h"
#include "ui/player/OverlayPlayer.h"
#include "ui/player/PlayerIcons.h"
#include "ui/player/SubtitleChoices.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Pixel heights of the top and bottom bars and the side of each bar button; the play list, the
// advertisement label and the pager are placed from them.
constexpr int STATUS_HEIGHT = 44;
constexpr int PANEL_HEIGHT = 64;
constexpr int BUTTON_SIZE = 40;
// Subtitles sit this far above the picture's lower edge.
constexpr int SUBTITLE_MARGIN = 20;
// The volume panel stays this long after a change.
constexpr int VOLUME_PANEL_MS = 1500;
// The button panels slide in this long.
constexpr int PANEL_SLIDE_MS = 250;
// The lock's picture stays this long after (un)locking.
constexpr int LOCK_STATUS_MS = 1000;
// Arrow keys with Shift move this far.
constexpr double LONG_SEEK_SECONDS = 60;

// Panels by name, so their children keep their own looks.
QString panelStyle(const QString& name)
{
    return QStringLiteral("#%1 { background-color: rgba(0, 0, 0, 150); }").arg(name);
}

const char* const SLIDER_STYLE =
    "QSlider::groove:horizontal { height: 6px; background: rgba(255, 255, 255, 70); border-radius: 3px; }"
    "QSlider::sub-page:horizontal { background: #2f8fff; border-radius: 3px; }"
    "QSlider::handle:horizontal { width: 16px; margin: -5px 0; border-radius: 8px; background: white; }"
    "QSlider::handle:horizontal:disabled { background: rgba(255, 255, 255, 90); }";

// Shown full-screen by the help button. The keys it lists are the ones keyPressEvent handles.
QString helpText()
{
    return QStringLiteral(
        "播放帮助\n\n"
        "空格 / K：暂停或继续播放\n"
        "← / →：快退或快进（时长的十分之一）；Shift+← / →：一分钟\n"
        "↑ / ↓：音量；M：静音\n"
        "F 或双击画面：全屏；Esc：退出全屏或返回\n"
        "P / N：上一个或下一个视频\n"
        "Z：画面尺寸；L：锁屏；I：媒体信息；D：下载；S：字幕\n"
        "在进度条上点击或滚动滚轮可以跳转，在画面上滚动滚轮调节音量。\n\n"
        "点击此处关闭");
}

}  // namespace

OverlayViewController::OverlayViewController(OverlayPlayer* player, QWidget* parent)
    : QWidget(parent), _player(player)
{
    kit::nameWidget(this, QStringLiteral("overlay"), QStringLiteral("播放控制"));
    // Mouse tracking lets mouseMoveEvent bring the bars back without a button held.
    setMouseTracking(true);
    // Strong focus so the keys below reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // No system background, so the picture under the overlay shows through.
    setAttribute(Qt::WA_NoSystemBackground);

    _statusView = new QWidget(this);
    _statusView->setObjectName(QStringLiteral("statusView"));
    _statusView->setAttribute(Qt::WA_StyledBackground);
    _statusView->setStyleSheet(panelStyle(_statusView->objectName()));
    _statusView->setMouseTracking(true);
    auto* top = new QHBoxLayout(_statusView);
    top->setContentsMargins(8, 2, 8, 2);
    // Buttons made with a tag are registered and routed to panelButtonClicked by makeButton.
    top->addWidget(makeButton(kBack, QStringLiteral("back"), QStringLiteral("返回"), _statusView));
    _titleLabel = new QLabel(_statusView);
    _titleLabel->setFont(kit::font(16));
    _titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    top->addWidget(_titleLabel, 1);
    // Tag 0: not registered or routed, so its click is wired here directly and the button is found
    // by object name later.
    auto* listButton = makeButton(0, QStringLiteral("list"), QStringLiteral("列表"), _statusView);
    listButton->setObjectName(QStringLiteral("playListButton"));
    connect(listButton, &QToolButton::clicked, this, [this] {
        showPlayList(!_playListView->isVisible());
        startHidePanelTimer();
    });
    top->addWidget(listButton);
    top->addWidget(makeButton(kLock, QStringLiteral("lock0"), QStringLiteral("锁屏"), _statusView));
    _batteryImage = new QLabel(_statusView);
    kit::nameWidget(_batteryImage, QStringLiteral("batteryImage"), QStringLiteral("电池"));
    _batteryImage->setStyleSheet(QStringLiteral("background: transparent;"));
    _batteryImage->hide();
    top->addWidget(_batteryImage);
    // Read while the overlay is on screen (see showEvent).
    _battery = new BatteryMonitor(this);
    // The battery icon is updated only through this signal; showBattery hides it when there is no
    // icon to show.
    connect(_battery, &BatteryMonitor::changed, this, &OverlayViewController::showBattery);

    _controlPanelView = new QWidget(this);
    _controlPanelView->setObjectName(QStringLiteral("controlPanelView"));
    _controlPanelView->setAttribute(Qt::WA_StyledBackground);
    _controlPanelView->setStyleSheet(panelStyle(_controlPanelView->objectName()));
    _controlPanelView->setMouseTracking(true);
    auto* bottom = new QHBoxLayout(_controlPanelView);
    bottom->setContentsMargins(8, 4, 8, 4);
    bottom->addWidget(makeButton(kPrevious, QStringLiteral("prev"), QStringLiteral("上一个"), _controlPanelView));
    bottom->addWidget(makeButton(kStepBack, QStringLiteral("step_back"), QStringLiteral("快退"), _controlPanelView));
    bottom->addWidget(makeButton(kPause, QStringLiteral("pause"), QStringLiteral("暂停"), _controlPanelView));
    bottom->addWidget(makeButton(kStepForward, QStringLiteral("step_forward"), QStringLiteral("快进"), _controlPanelView));
    bottom->addWidget(makeButton(kNext, QStringLiteral("next"), QStringLiteral("下一个"), _controlPanelView));
    _progressbar = new CustomSlider(_controlPanelView);
    kit::nameWidget(_progressbar, QStringLiteral("progressbar"), QStringLiteral("播放进度"));
    _progressbar->setStyleSheet(QString::fromLatin1(SLIDER_STYLE));
    _progressbar->setMinimumHeight(24);
    bottom->addWidget(_progressbar, 1);
    _timeLabel = new QLabel(QStringLiteral("00:00 / 00:00"), _controlPanelView);
    kit::nameWidget(_timeLabel, QStringLiteral("timeLabel"), QStringLiteral("时间"));
    _timeLabel->setFont(kit::font(13));
    _timeLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    bottom->addWidget(_timeLabel);
    _subtitleButton = makeButton(0, QStringLiteral("subtitle"), QStringLiteral("字幕"), _controlPanelView);
    _subtitleButton->setObjectName(QStringLiteral("subtitleButton"));
    connect(_subtitleButton, &QToolButton::clicked, this, [this] {
        startHidePanelTimer();
        showSubtitleMenu();
    });
    bottom->addWidget(_subtitleButton);
    // Two panels of buttons share the right end of the bar and slide in turn:
    // the picture's sound and size, then the video's information, help and
    // download.
    _panelPager = new QWidget(_controlPanelView);
    _panelPager->setObjectName(QStringLiteral("panelPager"));
    // The pager shows four buttons. Both pages are as wide as the pager and sit side by side
    // inside it, so only one is visible at a time.
    _panelPager->setFixedSize(4 * BUTTON_SIZE, BUTTON_SIZE);
    _panelPager->setAttribute(Qt::WA_TranslucentBackground);
    _panelView1 = new QWidget(_panelPager);
    _panelView1->setObjectName(QStringLiteral("panelView1"));
    _panelView2 = new QWidget(_panelPager);
    _panelView2->setObjectName(QStringLiteral("panelView2"));
    for (QWidget* page : {_panelView1, _panelView2}) {
        page->setMouseTracking(true);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
    }
    // The layouts were just made in the loop above, so the casts hold.
    auto* page1 = static_cast<QHBoxLayout*>(_panelView1->layout());
    auto* page2 = static_cast<QHBoxLayout*>(_panelView2->layout());
    _volumeButton = makeButton(0, QStringLiteral("sound_s"), QStringLiteral("静音"), _panelView1);
    connect(_volumeButton, &QToolButton::clicked, this, [this] {
        _player->setMuted(!_player->isMuted());
        showVolume(_player->volume(), _player->isMuted());
        startHidePanelTimer();
    });
    page1->addWidget(_volumeButton);
    page1->addWidget(makeButton(kSizeFit, QStringLiteral("size_fit"), QStringLiteral("画面尺寸"), _panelView1));
    _fullButton = makeButton(0, QStringLiteral("full"), QStringLiteral("全屏"), _panelView1);
    _fullButton->setObjectName(QStringLiteral("miniPlayButton"));
    connect(_fullButton, &QToolButton::clicked, this, [this] {
        _player->toggleFullScreen();
        startHidePanelTimer();
    });
    page1->addWidget(_fullButton);
    page1->addWidget(makeButton(kPanel1, QStringLiteral("more"), QStringLiteral("更多"), _panelView1));
    page2->addWidget(makeButton(kPanel2, QStringLiteral("less"), QStringLiteral("返回"), _panelView2));
    page2->addWidget(makeButton(kShowInfo, QStringLiteral("info"), QStringLiteral("媒体信息"), _panelView2));
    page2->addWidget(makeButton(kHelp, QStringLiteral("help"), QStringLiteral("帮助"), _panelView2));
    page2->addWidget(makeButton(kDownload, QStringLiteral("download"), QStringLiteral("下载"), _panelView2));
    // Page 1 starts in view at 0 and page 2 just right of it, out of view.
    _panelView1->setGeometry(0, 0, _panelPager->width(), BUTTON_SIZE);
    _panelView2->setGeometry(_panelPager->width(), 0, _panelPager->width(), BUTTON_SIZE);
    // One position animation per page, page 1 first. showPanel relies on that order when it
    // fetches them with animationAt(0) and animationAt(1).
    _panelSlide = new QParallelAnimationGroup(this);
    for (QWidget* page : {_panelView1, _panelView2}) {
        auto* move = new QPropertyAnimation(page, "pos", _panelSlide);
        move->setDuration(PANEL_SLIDE_MS);
        move->setEasingCurve(QEasingCurve::OutCubic);
        _panelSlide->addAnimation(move);
    }
    bottom->addWidget(_panelPager);
    connect(_progressbar, &CustomSlider::seekRequested, this, [this](double seconds) {
        startHidePanelTimer();
        // Slider seeks are ignored while locked or when there is no duration (live or unknown).
        if (_screenLocked || !(_player->duration() > 0))
            return;
        // The position is stored before seeking, so the time label shows the target at once rather
        // than waiting for the next progress report.
        _position = seconds;
        _player->seekTo(seconds);
        refreshTime();
    });
    connect(_progressbar, &QSlider::valueChanged, this, [this] {
        // Only while the user drags does the label follow the slider. setProgress leaves the label
        // alone during that time.
        if (_progressbar->touching())
            showTime(_progressbar->seconds());
    });

    _bigPausedButton = new QToolButton(this);
    kit::nameWidget(_bigPausedButton, QStringLiteral("bigPausedButton"), QStringLiteral("继续播放"));
    _bigPausedButton->setIcon(PlayerIcons::icon(QStringLiteral("pause_f"), 96));
    _bigPausedButton->setIconSize(QSize(96, 96));
    _bigPausedButton->setAutoRaise(true);
    _bigPausedButton->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    _bigPausedButton->hide();
    // The big button in the middle resumes, like the play button.
    connect(_bigPausedButton, &QToolButton::clicked, this, [this] { panelButtonClicked(kPlay); });

    _pauseAdView = new QToolButton(this);
    kit::nameWidget(_pauseAdView, QStringLiteral("pauseAdView"), QStringLiteral("广告"));
    _pauseAdView->setText(QStringLiteral("广告\n点击了解详情"));
    _pauseAdView->setFont(kit::font(16));
    _pauseAdView->setFocusPolicy(Qt::NoFocus);
    _pauseAdView->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background-color: rgba(0, 0, 0, 170); border: 1px solid rgba(255, 255, 255, "
        "120); border-radius: 6px; padding: 10px; }"
        "QToolButton:hover { background-color: rgba(47, 143, 255, 170); }"));
    _pauseAdView->hide();
    connect(_pauseAdView, &QToolButton::clicked, this, [this] {
        startHidePanelTimer();
        _player->openPauseAdvertisement();
    });

    // The lock's picture in the middle for a moment after (un)locking.
    _lockStatusView = new QLabel(this);
    kit::nameWidget(_lockStatusView, QStringLiteral("lockStatusView"), QStringLiteral("锁屏状态"));
    _lockStatusView->setAlignment(Qt::AlignCenter);
    _lockStatusView->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 110); border-radius: 55px;"));
    _lockStatusView->setAttribute(Qt::WA_TransparentForMouseEvents);
    _lockStatusView->hide();
    _lockStatusTimer = new QTimer(this);
    _lockStatusTimer->setSingleShot(true);
    _lockStatusTimer->setInterval(LOCK_STATUS_MS);
    // The lock picture goes away when its timer runs out; setScreenLocked and setPaused restart or
    // stop the timer.
    connect(_lockStatusTimer, &QTimer::timeout, _lockStatusView, &QWidget::hide);

    _bufferProgressLabel = new QLabel(this);
    kit::nameWidget(_bufferProgressLabel, QStringLiteral("bufferProgressLabel"), QStringLiteral("缓冲"));
    _bufferProgressLabel->setFont(kit::font(20, true));
    _bufferProgressLabel->setAlignment(Qt::AlignCenter);
    _bufferProgressLabel->setStyleSheet(
        QStringLiteral("color: white; background-color: rgba(0, 0, 0, 150); border-radius: 8px;"));
    _bufferProgressLabel->hide();

    _subtitleText = new QLabel(this);
    kit::nameWidget(_subtitleText, QStringLiteral("subtitleText"), QStringLiteral("字幕"));
    _subtitleText->setFont(kit::font(24));
    _subtitleText->setAlignment(Qt::AlignCenter);
    _subtitleText->setWordWrap(true);
    _subtitleText->setStyleSheet(QStringLiteral("color: white; background-color: rgba(0, 0, 0, 100);"));
    _subtitleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    _subtitleText->hide();

    _adLabel = new QLabel(this);
    kit::nameWidget(_adLabel, QStringLiteral("adLabel"), QStringLiteral("广告"));
    _adLabel->setFont(kit::font(15));
    _adLabel->setStyleSheet(QStringLiteral("color: white; background-color: rgba(0, 0, 0, 150); padding: 4px;"));
    _adLabel->hide();

    _volumePanelView = new QWidget(this);
    _volumePanelView->setObjectName(QStringLiteral("volumePanelView"));
    _volumePanelView->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 160); border-radius: 8px;"));
    auto* volumeLayout = new QHBoxLayout(_volumePanelView);
    _volumeImage = new QLabel(_volumePanelView);
    _volumeImage->setStyleSheet(QStringLiteral("background: transparent;"));
    _volumeLabel = new QLabel(_volumePanelView);
    _volumeLabel->setObjectName(QStringLiteral("volumeLabel"));
    _volumeLabel->setFont(kit::font(20, true));
    _volumeLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    volumeLayout->addWidget(_volumeImage);
    volumeLayout->addWidget(_volumeLabel);
    _volumePanelView->hide();

    _helpView = new QLabel(helpText(), this);
    kit::nameWidget(_helpView, QStringLiteral("helpView"), QStringLiteral("帮助"));
    static_cast<QLabel*>(_helpView)->setFont(kit::font(16));
    static_cast<QLabel*>(_helpView)->setAlignment(Qt::AlignCenter);
    _helpView->setStyleSheet(QStringLiteral("color: white; background-color: rgba(0, 0, 0, 200);"));
    _helpView->hide();
    // The filter lets a click anywhere on the help close it.
    _helpView->installEventFilter(this);

    _mediaInfoText = new QLabel(this);
    kit::nameWidget(_mediaInfoText, QStringLiteral("mediaInfoText"), QStringLiteral("媒体信息"));
    _mediaInfoText->setFont(kit::font(14));
    _mediaInfoText->setStyleSheet(QStringLiteral("color: white; background-color: rgba(0, 0, 0, 170); padding: 8px;"));
    _mediaInfoText->hide();

    // While the screen is locked only this button answers.
    _lockedView = new QWidget(this);
    _lockedView->setObjectName(QStringLiteral("lockedView"));
    auto* lockedLayout = new QHBoxLayout(_lockedView);
    lockedLayout->setContentsMargins(0, 0, 0, 0);
    lockedLayout->addWidget(makeButton(kUnlock, QStringLiteral("lock1"), QStringLiteral("解锁"), _lockedView));
    _lockedView->hide();

    // The play-list panel: a head with its name and a button that closes
    // it, then one row per entry with its length on the right.
    _playListHead = new QWidget(this);
    _playListHead->setObjectName(QStringLiteral("playListHead"));
    _playListHead->setAttribute(Qt::WA_StyledBackground);
    _playListHead->setStyleSheet(QStringLiteral("#playListHead { background-color: rgba(0, 0, 0, 220); }"));
    auto* headLayout = new QHBoxLayout(_playListHead);
    headLayout->setContentsMargins(12, 0, 8, 0);
    auto* headTitle = new QLabel(QStringLiteral("列表"), _playListHead);
    headTitle->setObjectName(QStringLiteral("playListTitle"));
    headTitle->setFont(kit::font(16, true));
    headTitle->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* done = new QPushButton(QStringLiteral("完成"), _playListHead);
    done->setObjectName(QStringLiteral("playListDone"));
    done->setFont(kit::font(15));
    done->setCursor(Qt::PointingHandCursor);
    done->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid #888;"
                                       " border-radius: 4px; padding: 3px 12px; }"
                                       "QPushButton:hover { border-color: white; }"));
    connect(done, &QPushButton::clicked, this, [this] { showPlayList(false); });
    headLayout->addWidget(headTitle);
    headLayout->addStretch();
    headLayout->addWidget(done);
    _playListHead->hide();
    _playListView = new QListWidget(this);
    kit::nameWidget(_playListView, QStringLiteral("playListView"), QStringLiteral("播放列表"));
    _playListView->setFont(kit::font(15));
    _playListView->setTextElideMode(Qt::ElideRight);
    _playListView->setStyleSheet(QStringLiteral(
        "QListWidget { color: white; background-color: rgba(0, 0, 0, 190); border: none; }"
        "QListWidget::item { padding: 8px 64px 8px 8px; } QListWidget::item:selected { background-color: #2f8fff; }"));
    _playListView->hide();
    connect(_playListView, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // The row is taken from the item before the list is hidden; the player is asked only once
        // the list is closed.
        const int row = _playListView->row(item);
        showPlayList(false);
        _player->playListEntry(row);
    });
    connect(_playListView, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // A single click goes the same way as activation, so one click plays the entry.
        emit _playListView->itemActivated(item);
    });

    _hidePanelTimer = new QTimer(this);
    _hidePanelTimer->setSingleShot(true);
    _hidePanelTimer->setInterval(kHidePanelMs);
    connect(_hidePanelTimer, &QTimer::timeout, this, [this] {
        // The bars stay while the help shows. The cursor is hidden only in full screen.
        if (_helpView->isVisible())
            return;
        setPanelsVisible(false);
        if (_player->isFullScreen())
            showCursor(false);
    });
    // The interval of the subtitle timer is set for each line in showSubtitle.
    _subtitleTimer = new QTimer(this);
    _subtitleTimer->setSingleShot(true);
    connect(_subtitleTimer, &QTimer::timeout, this, &OverlayViewController::hideSubtitle);
    _volumeTimer = new QTimer(this);
    _volumeTimer->setSingleShot(true);
    _volumeTimer->setInterval(VOLUME_PANEL_MS);
    // The volume panel hides once its timer runs out; showVolume restarts the timer on each
    // change.
    connect(_volumeTimer, &QTimer::timeout, _volumePanelView, &QWidget::hide);

    layoutPanels();
    // The bars show at first and hide after kHidePanelMs unless something restarts the timer.
    startHidePanelTimer();
}

QToolButton* OverlayViewController::makeButton(int tag, const QString& icon, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(PlayerIcons::icon(icon, BUTTON_SIZE));
    button->setIconSize(QSize(BUTTON_SIZE - 8, BUTTON_SIZE - 8));
    button->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(name);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:hover { background-color: rgba(255, 255, 255, 40); }"
                                         "QToolButton:disabled { background: transparent; }"));
    kit::nameWidget(button, QStringLiteral("button%1").arg(tag), name);
    // Only a positive tag registers the button in _buttons under the tag it was made with. The
    // click handler reads the widget's tag at click time, so re-tagging (pause to play, size
    // modes, info) changes what a click does, while _buttons keeps the original key.
    if (tag > 0) {
        kit::setTag(button, tag);
        _buttons[tag] = button;
        connect(button, &QToolButton::clicked, this, [this, button] { panelButtonClicked(kit::tagOf(button)); });
    }
    return button;
}

QToolButton* OverlayViewController::button(int tag) const
{
    // Used for the size button, whose tag moves between three modes.
    return qobject_cast<QToolButton*>(kit::viewWithTag(const_cast<OverlayViewController*>(this), tag));
}

void OverlayViewController::setTitle(const QString& title)
{
    _titleLabel->setText(QStringLiteral("正在播放：%1").arg(title));
}

void OverlayViewController::setProgress(double seconds)
{
    // NaN, infinite and negative positions show as 0.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    _position = seconds;
    _progressbar->setPosition(seconds);
    // During a drag the label keeps showing the slider's place; the slider still gets the new
    // position.
    if (!_progressbar->touching())
        refreshTime();
}

void OverlayViewController::setMaxProgress(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    _maxProgress = seconds;
    _progressbar->setMaximumSeconds(seconds);
    // A live stream has no length to step or seek in.
    const bool seekable = seconds > 0;
    _progressbar->setEnabled(seekable);
    // The step buttons follow the slider: enabled only with a known length.
    for (int tag : {kStepBack, kStepForward})
        if (QToolButton* b = _buttons.count(tag) ? _buttons.at(tag) : nullptr)
            b->setEnabled(seekable);
    refreshTime();
}

void OverlayViewController::refreshTime() { showTime(_position); }

void OverlayViewController::showTime(double seconds)
{
    // Both sides use the same format: 65 and 3600 give "01:05 / 01:00:00".
    const QString text =
        OverlayText::getTimeString(seconds) + QStringLiteral(" / ") + OverlayText::getTimeString(_maxProgress);
    _timeLabel->setText(text);
    // The slider's raw value is in tenths of a second; a screen reader says
    // the place and the length as the time label shows them. Set only on a
    // change: every setting is announced.
    const QString description = QStringLiteral("%1，共 %2").arg(OverlayText::getTimeString(seconds),
                                                                OverlayText::getTimeString(_maxProgress));
    if (_progressbar->accessibleDescription() != description)
        _progressbar->setAccessibleDescription(description);
}

void OverlayViewController::showBufferProgress(int percent)
{
    // 100 or more hides the label: 150 hides it, and -5 shows "0%". The tag marks whether it shows
    // (1) or not (0).
    if (percent >= 100) {
        _bufferProgressLabel->hide();
        kit::setTag(_bufferProgressLabel, 0);
        return;
    }
    percent = std::max(0, percent);
    _bufferProgressLabel->setText(QStringLiteral("%1%").arg(percent));
    _bufferProgressLabel->resize(120, 60);
    // A fixed 120×60 box centered on the overlay; layoutPanels keeps it centered on resize.
    _bufferProgressLabel->move((width() - 120) / 2, (height() - 60) / 2);
    _bufferProgressLabel->show();
    _bufferProgressLabel->raise();
    kit::setTag(_bufferProgressLabel, 1);
    // The volume panel is hidden so it does not overlap the buffering percentage.
    _volumePanelView->hide();
}

void OverlayViewController::setPaused(bool paused)
{
    _paused = paused;
    // Looked up by the tag the button was made with, which stays kPause in _buttons even while the
    // widget carries kPlay.
    if (QToolButton* b = _buttons.at(kPause)) {
        // The tag is swapped so the next click does the opposite.
        kit::setTag(b, paused ? kPlay : kPause);
        b->setIcon(PlayerIcons::icon(paused ? QStringLiteral("play") : QStringLiteral("pause"), BUTTON_SIZE));
        b->setToolTip(paused ? QStringLiteral("播放") : QStringLiteral("暂停"));
        b->setAccessibleName(b->toolTip());
    }
    // The help text covers the picture; the big button stays under it.
    _bigPausedButton->setVisible(paused && !_screenLocked && !_helpView->isVisible());
    if (paused) {
        // Centered again each time, since the overlay may have been resized while playing.
        _bigPausedButton->move((width() - _bigPausedButton->width()) / 2, (height() - _bigPausedButton->height()) / 2);
        _bigPausedButton->raise();
        // Pausing restarts the hide timer so the bars go away over the paused picture too.
        startHidePanelTimer();
        // The paused picture's big button takes the middle from the lock.
        _lockStatusTimer->stop();
        _lockStatusView->hide();
    }
}

void OverlayViewController::showSubtitle(const QByteArray& bytes, int64_t durationMs)
{
    // The line is decoded with the remembered encoding variable, which the decode updates. An
    // empty or blank line hides the subtitle.
    const QString text = OverlayText::decodeSubtitle(bytes, _subtitleEncoding);
    if (text.isEmpty()) {
        hideSubtitle();
        return;
    }
    _subtitleText->setText(text);
    // A word-wrapped label gives its height for the full width, with sizeHint as the fallback when
    // it gives none. Example: overlay 720 high and text 60 high make h 70, placed at y = 720 − 20
    // − 70 = 630.
    const int textHeight = _subtitleText->heightForWidth(width()) > 0 ? _subtitleText->heightForWidth(width())
                                                                       : _subtitleText->sizeHint().height();
    const int h = textHeight + 10;
    _subtitleText->setGeometry(0, height() - SUBTITLE_MARGIN - h, width(), h);
    _subtitleText->show();
    _subtitleText->raise();
    // The duration is clamped to 0–600000 ms before the int cast; a negative one hides the line
    // almost at once.
    _subtitleTimer->start(int(std::clamp<int64_t>(durationMs, 0, 600000)));
}

void OverlayViewController::hideSubtitle()
{
    // Stopping the timer keeps an earlier line's timeout from hiding a later one.
    _subtitleTimer->stop();
    _subtitleText->hide();
}

void OverlayViewController::showToast(const QString& text)
{
    Toast::show(text, Toast::Bottom, this, Toast::Light);
}

void OverlayViewController::setDownloadEnabled(bool enabled)
{
    _buttons.at(kDownload)->setEnabled(enabled);
}

void OverlayViewController::showAdvertisement(int secondsLeft)
{
    // A negative count shows the loading text instead of seconds left.
    _adLabel->setText(secondsLeft < 0 ? QStringLiteral("广告加载中...")
                                      : QStringLiteral("广告时间剩余:%1秒").arg(secondsLeft));
    _adLabel->adjustSize();
    // Right-aligned 12 pixels from the edge, just under the top bar.
    _adLabel->move(width() - _adLabel->width() - 12, STATUS_HEIGHT + 12);
    _adLabel->show();
    _adLabel->raise();
}

void OverlayViewController::hideAdvertisement()
{
    _adLabel->hide();
}

void OverlayViewController::setMiniPlay(bool mini)
{
    // The mini flag only drives what shows here; it changes no layout.
    _miniPlay = mini;
    // The button offers what a press does: full screen from the small
    // player and from the window, back out of full screen.
    const bool fullScreen = !mini && _player && _player->isFullScreen();
    _fullButton->setIcon(PlayerIcons::icon(fullScreen ? QStringLiteral("mini") : QStringLiteral("full"), BUTTON_SIZE));
    _fullButton->setToolTip(fullScreen ? QStringLiteral("退出全屏") : QStringLiteral("全屏"));
    _fullButton->setAccessibleName(_fullButton->toolTip());
    // The mini frame has room for the essentials only.
    for (int tag : {kShowInfo, kHelp, kLock, kPrevious, kNext, kSizeFit})
        if (QToolButton* b = _buttons.count(tag) ? _buttons.at(tag) : nullptr)
            b->setVisible(!mini);
    // The list button has tag 0 and is not in _buttons, so it is found by its object name.
    if (auto* list = _statusView->findChild<QToolButton*>(QStringLiteral("playListButton")))
        list->setVisible(!mini);
}

void OverlayViewController::setScreenLocked(bool locked)
{
    _screenLocked = locked;
    // Locked: the bars and the big button are hidden and only the unlock button shows. Unlocked:
    // the bars come back, and the big button too when paused.
    _lockedView->setVisible(locked);
    if (locked) {
        _statusView->hide();
        _controlPanelView->hide();
        _bigPausedButton->hide();
        _lockedView->raise();
    } else {
        setPanelsVisible(true);
        _bigPausedButton->setVisible(_paused);
    }
    showToast(locked ? QStringLiteral("屏幕已锁定") : QStringLiteral("屏幕已解锁"));
    // The picture shows the new state for LOCK_STATUS_MS, centered in a 110-pixel square.
    _lockStatusView->setPixmap(PlayerIcons::picture(locked ? QStringLiteral("lock1") : QStringLiteral("lock0"), 72));
    _lockStatusView->setGeometry((width() - 110) / 2, (height() - 110) / 2, 110, 110);
    _lockStatusView->show();
    _lockStatusView->raise();
    _lockStatusTimer->start();
    // Restarting the hide timer makes the bars shown on unlock go away again after the usual
    // delay.
    startHidePanelTimer();
}

void OverlayViewController::showPlayList(bool show)
{
    if (!show) {
        _playListView->hide();
        _playListHead->hide();
        // Focus returns to the overlay so keys reach keyPressEvent again.
        setFocus();
        return;
    }
    // The list is rebuilt from the player on each opening. With no titles it stays cleared and
    // hidden, and a message says so.
    _playListView->clear();
    const QStringList titles = _player->playListTitles();
    if (titles.isEmpty()) {
        showToast(QStringLiteral("没有播放列表"));
        return;
    }
    const QStringList times = _player->playListTimes();
    _playListView->addItems(titles);
    // Rows without a matching length, or with an empty one, get no label.
    for (int i = 0; i < titles.size() && i < times.size(); ++i) {
        if (times[i].isEmpty())
            continue;
        // The length sits in the room the row's padding keeps on its right.
        auto* time = new QLabel(times[i]);
        time->setObjectName(QStringLiteral("playListTime"));
        time->setFont(kit::font(13));
        time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        time->setContentsMargins(0, 0, 10, 0);
        time->setAttribute(Qt::WA_TransparentForMouseEvents);
        time->setStyleSheet(QStringLiteral("color: #c8c8c8; background: transparent;"));
        _playListView->setItemWidget(_playListView->item(i), time);
    }
    // At most 320 wide, and half the overlay when that is less: 500 wide gives 250. The list fills
    // the height between the head and the bottom bar.
    const int w = std::min(320, width() / 2);
    constexpr int kHeadHeight = 44;
    _playListHead->setGeometry(width() - w, STATUS_HEIGHT, w, kHeadHeight);
    _playListView->setGeometry(width() - w, STATUS_HEIGHT + kHeadHeight, w,
                               height() - STATUS_HEIGHT - PANEL_HEIGHT - kHeadHeight);
    _playListHead->show();
    _playListHead->raise();
    _playListView->show();
    _playListView->raise();
    // Focus moves to the list so the arrow keys and Enter act on its rows.
    _playListView->setFocus();
}

QMenu* OverlayViewController::subtitleMenu() const { return _subtitleMenu; }

QFileDialog* OverlayViewController::subtitleDialog() const { return _subtitleDialog; }

void OverlayViewController::showSubtitleMenu()
{
    // The menu does not open while locked.
    if (_screenLocked)
        return;
    // A second press while the menu is open closes it instead of opening another.
    if (_subtitleMenu) {
        _subtitleMenu->close();
        return;
    }
    auto* menu = new QMenu(this);
    kit::nameWidget(menu, QStringLiteral("subtitleMenu"), QStringLiteral("字幕"));
    // The menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(kit::font(15));
    menu->setStyleSheet(QStringLiteral(
        "QMenu { color: white; background-color: rgba(20, 20, 20, 235); border: 1px solid #555; padding: 4px; }"
        "QMenu::item { padding: 6px 24px 6px 28px; } QMenu::item:selected { background-color: #2f8fff; }"
        "QMenu::item:disabled { color: #888; } QMenu::separator { height: 1px; background: #555; margin: 4px 8px; }"));
    // The current choice is read once to check the matching entry.
    const int selection = _player->subtitleSelection();
    // The group makes the choices exclusive, so one is checked at a time.
    auto* choices = new QActionGroup(menu);
    auto addChoice = [&](const QString& text, const QString& name, bool checked) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setChecked(checked);
        choices->addAction(action);
        return action;
    };
    QAction* off = addChoice(QStringLiteral("关闭字幕"), QStringLiteral("subtitleOff"),
                             selection == OverlayPlayer::kSubtitleOff);
    const QList<OverlayPlayer::SubtitleTrack> tracks = _player->subtitleTracks();
    const bool canLoad = _player->canLoadSubtitles();
    // "Off" is disabled only when there are no tracks and no file can be loaded.
    off->setEnabled(!tracks.isEmpty() || canLoad);
    connect(off, &QAction::triggered, this, [this] {
        if (_player->chooseSubtitleTrack(OverlayPlayer::kSubtitleOff))
            showToast(QStringLiteral("已关闭字幕"));
    });
    for (const OverlayPlayer::SubtitleTrack& track : tracks) {
        QAction* action =
            addChoice(track.name, QStringLiteral("subtitleTrack%1").arg(track.id), selection == track.id);
        connect(action, &QAction::triggered, this, [this, track] {
            // The message shows only when the player took the track.
            if (_player->chooseSubtitleTrack(track.id))
                showToast(QStringLiteral("字幕：%1").arg(track.name));
        });
    }
    const QString file = _player->subtitleFile();
    // The file entry appears only when the file is what shows now; its tooltip holds the full
    // path.
    if (selection == OverlayPlayer::kSubtitleFile && !file.isEmpty()) {
        QAction* shown = addChoice(QStringLiteral("字幕文件：%1").arg(QFileInfo(file).fileName()),
                                   QStringLiteral("subtitleFileShown"), true);
        shown->setToolTip(file);
    }
    menu->addSeparator();
    QAction* load = menu->addAction(QStringLiteral("加载字幕文件…"));
    load->setObjectName(QStringLiteral("loadSubtitleFile"));
    // Loading a file follows the player's canLoadSubtitles, which openSubtitleDialog checks again.
    load->setEnabled(canLoad);
    // After the menu has gone: the dialog is a window of its own.
    connect(load, &QAction::triggered, this,
            [this] { QMetaObject::invokeMethod(this, &OverlayViewController::openSubtitleDialog, Qt::QueuedConnection); });
    // With no track and no file possible, a disabled line says there are no subtitles.
    if (tracks.isEmpty() && !canLoad) {
        QAction* none = menu->addAction(QStringLiteral("没有可用的字幕"));
        none->setObjectName(QStringLiteral("noSubtitles"));
        none->setEnabled(false);
    }
    _subtitleMenu = menu;
    // When the menu hides, focus goes back to the overlay for the keys.
    connect(menu, &QMenu::aboutToHide, this, [this] { setFocus(); });
    // Above the button while the panel shows, else above the bar's corner.
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    // The menu's right edge lines up with the button's right edge, and the menu sits above it.
    // Example: a menu 200 wide and a button 40 wide at x 900 give x 740. When the bar is hidden it
    // sits 12 pixels in from the overlay's right edge.
    const QPoint anchor = _subtitleButton->isVisible()
                              ? _subtitleButton->mapToGlobal(QPoint(_subtitleButton->width() - size.width(), 0))
                              : mapToGlobal(QPoint(width() - size.width() - 12, height() - PANEL_HEIGHT));
    menu->popup(QPoint(anchor.x(), anchor.y() - size.height()));
    // The keyboard highlight starts on the checked choice.
    if (QAction* checked = choices->checkedAction())
        menu->setActiveAction(checked);
}

void OverlayViewController::openSubtitleDialog()
{
    // Checked again because the dialog opens later through a queued call, by which time the video
    // may have changed.
    if (!_player->canLoadSubtitles()) {
        showToast(QStringLiteral("当前视频不能加载字幕"));
        return;
    }
    // At most one dialog: a second request brings the open one to the front.
    if (_subtitleDialog) {
        _subtitleDialog->raise();
        _subtitleDialog->activateWindow();
        return;
    }
    // The folder is the last one a file was chosen from in this run, else the video's folder, else
    // the home folder if that is empty or not a folder.
    QString folder = !_subtitleFolder.isEmpty() ? _subtitleFolder : _player->mediaFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    auto* dialog = new QFileDialog(window(), QStringLiteral("加载字幕文件"), folder);
    dialog->setObjectName(QStringLiteral("subtitleFileDialog"));
    // Qt's own dialog, where the label texts set below apply.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(SubtitleChoices::fileDialogFilter());
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("加载"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // open() returns at once. The choice arrives through fileSelected, and the dialog deletes
    // itself when closed.
    dialog->setWindowModality(Qt::WindowModal);
    _subtitleDialog = dialog;
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // The folder is remembered even when loading the file fails.
        _subtitleFolder = QFileInfo(file).absolutePath();
        if (_player->loadSubtitleFile(file))
            showToast(QStringLiteral("字幕：%1").arg(QFileInfo(file).fileName()));
        else
            showToast(QStringLiteral("字幕加载失败"));
        setFocus();
    });
    dialog->open();
}

void OverlayViewController::setVolumeIcon(int percent, bool muted)
{
    // Silent means muted or at 0 percent; the button's "silent" property mirrors the icon chosen.
    const bool silent = muted || percent <= 0;
    const QString name = silent ? QStringLiteral("sound_x") : QStringLiteral("sound_s");
    _volumeButton->setIcon(PlayerIcons::icon(name, BUTTON_SIZE));
    _volumeButton->setProperty("silent", silent);
}

void OverlayViewController::showVolume(int percent, bool muted)
{
    const bool silent = muted || percent <= 0;
    _volumeImage->setPixmap(PlayerIcons::picture(silent ? QStringLiteral("sound_x") : QStringLiteral("sound_s"), 36));
    // Muted shows 0% while the stored volume is kept.
    _volumeLabel->setText(QStringLiteral("%1%").arg(muted ? 0 : percent));
    setVolumeIcon(percent, muted);
    _volumePanelView->adjustSize();
    _volumePanelView->move((width() - _volumePanelView->width()) / 2, height() / 4);
    _volumePanelView->show();
    _volumePanelView->raise();
    // Restarting the timer keeps the panel up for VOLUME_PANEL_MS after the last change.
    _volumeTimer->start();
}

void OverlayViewController::showPauseAdvertisement(bool show)
{
    // Never shown while locked.
    if (!show || _screenLocked) {
        _pauseAdView->hide();
        return;
    }
    _pauseAdView->adjustSize();
    // At least 220×80. The top is set so the view ends 16 pixels above the big button's 110-pixel
    // box, but never higher than 8 below the top bar. Example: height 720 and an 80-high view give
    // 305 − 80 − 16 = 209.
    _pauseAdView->resize(std::max(_pauseAdView->width(), 220), std::max(_pauseAdView->height(), 80));
    // Above the big play button, which stays free to press.
    _pauseAdView->move((width() - _pauseAdView->width()) / 2,
                       std::max(STATUS_HEIGHT + 8, (height() - 110) / 2 - _pauseAdView->height() - 16));
    _pauseAdView->show();
    _pauseAdView->raise();
}

void OverlayViewController::showBattery(const BatteryMonitor::State& state)
{
    const QString name = BatteryMonitor::iconName(state);
    // An empty icon name hides the image and clears its "iconName" property.
    if (name.isEmpty()) {
        _batteryImage->hide();
        _batteryImage->setProperty("iconName", QString());
        return;
    }
    _batteryImage->setPixmap(PlayerIcons::picture(name, BUTTON_SIZE - 8));
    _batteryImage->setProperty("iconName", name);
    _batteryImage->setToolTip(state.charging ? QStringLiteral("电量 %1%（充电中）").arg(state.level)
                                             : QStringLiteral("电量 %1%").arg(state.level));
    _batteryImage->show();
}

void OverlayViewController::showPanel(int panel)
{
    // Anything but 2 means page 1. The call returns early only when that page already shows and no
    // slide is running.
    panel = panel == 2 ? 2 : 1;
    if (panel == _currentPanel && _panelSlide->state() != QAbstractAnimation::Running)
        return;
    _currentPanel = panel;
    // The panel shown sits at 0, the other one just beside it, out of view.
    const int w = _panelPager->width();
    // Example: with width 160, showing page 2 moves page 1 to −160 and page 2 to 0.
    const QPoint one = panel == 1 ? QPoint(0, 0) : QPoint(-w, 0);
    const QPoint two = panel == 2 ? QPoint(0, 0) : QPoint(w, 0);
    _panelSlide->stop();
    auto* moveOne = static_cast<QPropertyAnimation*>(_panelSlide->animationAt(0));
    auto* moveTwo = static_cast<QPropertyAnimation*>(_panelSlide->animationAt(1));
    // Starting from the current positions lets a reversal mid-slide carry on from where the pages
    // are.
    moveOne->setStartValue(_panelView1->pos());
    moveOne->setEndValue(one);
    moveTwo->setStartValue(_panelView2->pos());
    moveTwo->setEndValue(two);
    _panelSlide->start();
}

void OverlayViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The battery is read only while the overlay is on screen; hideEvent stops it.
    _battery->start();
}

void OverlayViewController::hideEvent(QHideEvent* event)
{
    _battery->stop();
    QWidget::hideEvent(event);
}

bool OverlayViewController::panelsVisible() const
{
    // The bottom bar stands for both bars: they are always shown and hidden together.
    return _controlPanelView->isVisible();
}

void OverlayViewController::setPanelsVisible(bool visible)
{
    // While locked the bars stay hidden whatever is asked.
    if (_screenLocked)
        visible = false;
    _statusView->setVisible(visible);
    _controlPanelView->setVisible(visible);
    // Showing the bars also shows the cursor. Hiding them leaves the cursor to the hide timer.
    if (visible)
        showCursor(true);
}

void OverlayViewController::startHidePanelTimer()
{
    // Each call restarts the countdown from its full interval.
    _hidePanelTimer->start();
}

void OverlayViewController::showCursor(bool show)
{
    if (show)
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
}

void OverlayViewController::seekBy(double seconds)
{
    const double duration = _player->duration();
    // Does nothing with no known duration or while locked.
    if (!(duration > 0) || _screenLocked)
        return;
    // Kept within the video: at 30 s, a step of −60 lands at 0.
    const double target = std::clamp(_player->mediaPosition() + seconds, 0.0, duration);
    _player->seekTo(target);
    setProgress(target);
}

void OverlayViewController::stepWhilePaused(bool forward)
{
    // The step buttons rest while paused; the arrow keys move the paused
    // picture instead, and never past the end: the video stays paused
    // rather than finishing under the user's hand.
    const double duration = _player->duration();
    // Unlike the step buttons, this runs while paused, but not during an advertisement or without
    // a duration.
    if (!(duration > 0) || _player->isAdPlaying())
        return;
    bool finished = false;
    double target = OverlayText::stepTarget(_player->mediaPosition(), duration, kPlayerStepLength, forward, &finished);
    // A step that reaches the end lands one second before it instead: 600 gives 599, and a
    // duration under a second gives 0.
    if (finished)
        target = std::max(0.0, duration - 1);
    _player->seekTo(target);
    setProgress(target);
}

void OverlayViewController::hideHelp()
{
    _helpView->hide();
    // The big button comes back only when paused and not locked.
    _bigPausedButton->setVisible(_paused && !_screenLocked);
}

void OverlayViewController::changeVolume(int delta)
{
    // Kept within 0–100: 98 with a step that passes 100 gives 100. Raising the volume unmutes;
    // lowering it leaves mute as it is.
    const int volume = std::clamp(_player->volume() + delta, 0, 100);
    _player->setVolume(volume);
    if (_player->isMuted() && delta > 0)
        _player->setMuted(false);
    showVolume(volume, _player->isMuted());
}

void OverlayViewController::panelButtonClicked(int tag)
{
    // The hide timer restarts even for a press that is then ignored.
    startHidePanelTimer();
    // While locked only the unlock button does anything.
    if (_screenLocked && tag != kUnlock)
        return;
    switch (tag) {
    case kBack:
        // During an advertisement the back press goes to the advertisement handling instead of
        // leaving the player.
        if (_player->isAdPlaying())
            _player->handleAdEvent(1);
        else
            _player->finish(true);
        break;
    case kLock: setScreenLocked(true); break;
    case kUnlock: setScreenLocked(false); break;
    case kSizeFit:
    case kSizeCentre:
    case kSizeStretch: {
        // fit -> centre -> stretch -> fit; the button shows the next mode.
        static const struct {
            int tag, next, frameType;
            const char* icon;
        } modes[] = {{kSizeFit, kSizeCentre, 2, "size_center"},
                     {kSizeCentre, kSizeStretch, 1, "size_strech"},
                     {kSizeStretch, kSizeFit, 0, "size_fit"}};
        // The button takes the next mode's tag and icon, and the player gets the clicked mode's
        // frame type. So the first press on the fit button applies frame type 2 and shows the
        // centre icon.
        for (const auto& mode : modes)
            if (mode.tag == tag) {
                // Looked up by the tag just clicked, before setTag moves it on.
                QToolButton* b = button(tag);
                if (b) {
                    kit::setTag(b, mode.next);
                    b->setIcon(PlayerIcons::icon(QString::fromLatin1(mode.icon), BUTTON_SIZE));
                }
                _player->setFrameType(mode.frameType);
            }
        break;
    }
    case kStepBack:
    case kStepForward: {
        // Ignored while paused or during an advertisement; the keys use stepWhilePaused while
        // paused.
        if (_paused || _player->isAdPlaying())
            break;
        bool finished = false;
        const double target = OverlayText::stepTarget(_player->mediaPosition(), _player->duration(), kPlayerStepLength,
                                                      tag == kStepForward, &finished);
        // A forward step that reaches the end finishes playback, not initiated by the user,
        // instead of seeking.
        if (finished) {
            _player->finish(false);
            break;
        }
        _player->seekTo(target);
        setProgress(target);
        break;
    }
    case kPause: _player->setPaused(true); break;
    case kPlay: _player->setPaused(false); break;
    case kPanel1: showPanel(2); break;
    case kPanel2: showPanel(1); break;
    case kPrevious:
    case kNext:
        // Only a list of exactly one entry gets the message; any other count goes to the player.
        if (_player->playListCount() == 1) {
            showToast(tag == kNext ? QStringLiteral("没有下一个视频") : QStringLiteral("没有上一个视频"));
            break;
        }
        if (tag == kNext)
            _player->playNext();
        else
            _player->playPrevious();
        break;
    case kShowInfo: {
        QString info = _player->mediaInfoText();
        // Shown near the top right under the bar, with a placeholder text when the player has no
        // information.
        _mediaInfoText->setText(info.isEmpty() ? QStringLiteral("暂无媒体信息") : info);
        _mediaInfoText->adjustSize();
        _mediaInfoText->move(width() - _mediaInfoText->width() - 12, STATUS_HEIGHT + 8);
        _mediaInfoText->show();
        _mediaInfoText->raise();
        // The info button is re-tagged so its next click hides the information.
        kit::setTag(_buttons.at(kShowInfo), kHideInfo);
        break;
    }
    case kHideInfo:
        _mediaInfoText->hide();
        kit::setTag(_buttons.at(kShowInfo), kShowInfo);
        break;
    case kHelp:
        // Help pauses playback and stops the hide timer; the timer's handler also keeps the bars
        // while help shows.
        _player->setPaused(true);
        _helpView->setGeometry(rect());
        _helpView->show();
        _helpView->raise();
        _bigPausedButton->hide();  // it would show through the help's dimmed ground
        _hidePanelTimer->stop();
        setPanelsVisible(false);
        // The pager goes back to page 1 under the help.
        showPanel(1);
        break;
    case kDownload:
        if (!_player->canDownload()) {
            showToast(QStringLiteral("该视频不能下载"));
            break;
        }
        if (_player->download()) {
            // After a successful queueing the button is disabled, so the same video is not queued
            // again.
            setDownloadEnabled(false);
            showToast(QStringLiteral("添加下载成功"));
        } else {
            showToast(QStringLiteral("添加下载失败"));
        }
        break;
    default: break;
    }
}

void OverlayViewController::keyPressEvent(QKeyEvent* event)
{
    // Any key brings the bars back and restarts the timer, even while locked. Locked, only L does
    // anything more.
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    setPanelsVisible(true);
    startHidePanelTimer();
    if (_screenLocked && event->key() != Qt::Key_L) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    // Space and K act on the current state: they resume when paused and pause otherwise.
    case Qt::Key_K: panelButtonClicked(_paused ? kPlay : kPause); break;
    case Qt::Key_Left:
        // Shift moves a fixed 60 seconds. Paused, the key steps without ever finishing the video.
        // Playing, it goes through the step button and may finish it.
        if (shift)
            seekBy(-LONG_SEEK_SECONDS);
        else if (_paused)
            stepWhilePaused(false);
        else
            panelButtonClicked(kStepBack);
        break;
    case Qt::Key_Right:
        if (shift)
            seekBy(LONG_SEEK_SECONDS);
        else if (_paused)
            stepWhilePaused(true);
        else
            panelButtonClicked(kStepForward);
        break;
    case Qt::Key_Up: changeVolume(kVolumeStep); break;
    case Qt::Key_Down: changeVolume(-kVolumeStep); break;
    case Qt::Key_M:
        _player->setMuted(!_player->isMuted());
        showVolume(_player->volume(), _player->isMuted());
        break;
    case Qt::Key_F: _player->toggleFullScreen(); break;
    // Esc closes the first of these that applies: the list, the help, full screen, and otherwise
    // the player.
    case Qt::Key_Escape:
        if (_playListView->isVisible())
            showPlayList(false);
        else if (_helpView->isVisible())
            hideHelp();
        else if (_player->isFullScreen())
            _player->toggleFullScreen();
        else
            panelButtonClicked(kBack);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_P: panelButtonClicked(kPrevious); break;
    case Qt::Key_PageDown:
    case Qt::Key_N: panelButtonClicked(kNext); break;
    case Qt::Key_I: panelButtonClicked(_mediaInfoText->isVisible() ? kHideInfo : kShowInfo); break;
    case Qt::Key_F1:
    case Qt::Key_H: panelButtonClicked(kHelp); break;
    case Qt::Key_D: panelButtonClicked(kDownload); break;
    case Qt::Key_L: panelButtonClicked(_screenLocked ? kUnlock : kLock); break;
    case Qt::Key_S: showSubtitleMenu(); break;
    case Qt::Key_Z:
        // Z presses the size button with the tag it has now, so it cycles like a click.
        if (QToolButton* b = _buttons.at(kSizeFit))
            panelButtonClicked(kit::tagOf(b));
        break;
    // Other keys go to the base class unaccepted, so a parent can handle them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void OverlayViewController::mouseMoveEvent(QMouseEvent* event)
{
    // While locked, moving only brings the cursor back, not the bars.
    if (!_screenLocked) {
        setPanelsVisible(true);
        startHidePanelTimer();
    } else {
        showCursor(true);
    }
    QWidget::mouseMoveEvent(event);
}

void OverlayViewController::mousePressEvent(QMouseEvent* event)
{
    // A press takes focus so the keys reach the overlay, and is accepted so it goes no further.
    setFocus();
    event->accept();
}

void OverlayViewController::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release acts, and not while locked.
    if (event->button() != Qt::LeftButton || _screenLocked)
        return;
    if (_player->isAdPlaying()) {
        _player->handleAdEvent(3);  // a click on the advertisement
        return;
    }
    // A click toggles the panels unless it becomes a double-click.
    _clickPending = true;
    // The action waits one double-click interval. A double-click clears the flag in between, so
    // only full screen toggles and the bars stay as they were.
    QTimer::singleShot(QApplication::doubleClickInterval(), this, [this] {
        if (!_clickPending)
            return;
        _clickPending = false;
        setPanelsVisible(!panelsVisible());
        // The hide timer restarts only when the bars came on.
        if (panelsVisible())
            startHidePanelTimer();
    });
}

void OverlayViewController::mouseDoubleClickEvent(QMouseEvent* event)
{
    _clickPending = false;
    if (event->button() == Qt::LeftButton && !_screenLocked)
        _player->toggleFullScreen();
    event->accept();
}

void OverlayViewController::wheelEvent(QWheelEvent* event)
{
    if (_screenLocked)
        return;
    // One notch is 120 units: 240 gives two volume steps. A smaller touchpad delta gives 0 and no
    // change.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0)
        changeVolume(notches * kVolumeStep);
    event->accept();
}

bool OverlayViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A release on the help closes it, brings the bars back and is consumed.
    if (watched == _helpView && event->type() == QEvent::MouseButtonRelease) {
        hideHelp();
        setPanelsVisible(true);
        startHidePanelTimer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanels();
}

void OverlayViewController::layoutPanels()
{
    // The bars span the full width; the unlock button sits at the left middle, and the big button
    // is a centered 110-pixel square. The help, buffering and subtitle views are moved only while
    // they show; the others are placed when they are shown.
    _statusView->setGeometry(0, 0, width(), STATUS_HEIGHT);
    _controlPanelView->setGeometry(0, height() - PANEL_HEIGHT, width(), PANEL_HEIGHT);
    _lockedView->setGeometry(12, (height() - BUTTON_SIZE) / 2, BUTTON_SIZE, BUTTON_SIZE);
    _bigPausedButton->resize(110, 110);
    _bigPausedButton->move((width() - 110) / 2, (height() - 110) / 2);
    if (_helpView->isVisible())
        _helpView->setGeometry(rect());
    if (_bufferProgressLabel->isVisible())
        _bufferProgressLabel->move((width() - _bufferProgressLabel->width()) / 2,
                                   (height() - _bufferProgressLabel->height()) / 2);
    if (_subtitleText->isVisible()) {
        // The subtitle keeps its current height and moves with the overlay's lower edge.
        const int h = _subtitleText->height();
        _subtitleText->setGeometry(0, height() - SUBTITLE_MARGIN - h, width(), h);
    }
}
