// The control layer above the picture: the status bar (back, title, lock,
// media information, help, download) and the control panel (play/pause,
// steps, previous/next, display size, volume, full screen, progress slider,
// time labels), the buffering percentage, the subtitle line, the volume
// panel, the advertisement's countdown, the help and information texts and
// the screen lock. Buttons carry their tags; a press of any of them, a key
// or the mouse runs panelButtonClicked with that tag. The panels hide 8 s
// after the last mouse movement or press (the cursor too, in full screen).
// GUI thread only.
#pragma once

#include "ui/player/BatteryMonitor.h"
#include "ui/player/OverlayText.h"

#include <QPointer>
#include <QWidget>

#include <map>

class CustomSlider;
class OverlayPlayer;
class QFileDialog;
class QMenu;
class QLabel;
class QListWidget;
class QParallelAnimationGroup;
class QTimer;
class QToolButton;

class OverlayViewController : public QWidget {
    Q_OBJECT
public:
    // Button tags.
    enum Tag {
        kBack = 100,
        kLock = 101,
        kUnlock = 102,
        kSizeFit = 103,
        kSizeStretch = 104,
        kSizeCentre = 105,
        kStepBack = 106,
        kStepForward = 107,
        kPause = 108,
        kPlay = 109,
        kPanel1 = 110,
        kPanel2 = 111,
        kPrevious = 112,
        kNext = 113,
        kShowInfo = 114,
        kHideInfo = 115,
        kHelp = 116,
        kDownload = 117,
    };
    // The step buttons move this share of the duration, in percent.
    static constexpr double kPlayerStepLength = 10;
    static constexpr int kHidePanelMs = 8000;
    static constexpr int kVolumeStep = 5;

    OverlayViewController(OverlayPlayer* player, QWidget* parent);

    // Called by the player screen.
    void setTitle(const QString& title);
    void setProgress(double seconds);
    void setMaxProgress(double seconds);
    double maxProgress() const { return _maxProgress; }
    double progress() const { return _position; }
    void showBufferProgress(int percent);
    void setPaused(bool paused);
    bool paused() const { return _paused; }
    // `bytes` as the subtitle reader gives them; hidden after `durationMs`.
    void showSubtitle(const QByteArray& bytes, int64_t durationMs);
    void hideSubtitle();
    void showToast(const QString& text);
    void setDownloadEnabled(bool enabled);
    // The advertisement's label: "广告加载中..." before it starts (seconds
    // < 0), then the seconds left.
    void showAdvertisement(int secondsLeft);
    void hideAdvertisement();
    // The advertisement the service gave for pauses, over the paused picture;
    // a click opens it.
    void showPauseAdvertisement(bool show);
    QToolButton* pauseAdView() const { return _pauseAdView; }
    void setMiniPlay(bool mini);
    void setScreenLocked(bool locked);
    bool screenLocked() const { return _screenLocked; }
    void showVolume(int percent, bool muted);
    // The volume button's picture only: a silent speaker at 0 or muted.
    void setVolumeIcon(int percent, bool muted);
    // The battery indicator in the status bar; hidden without a battery.
    void showBattery(const BatteryMonitor::State& state);

    // Slides the button panel `panel` (1 or 2) into view.
    void showPanel(int panel);
    int currentPanel() const { return _currentPanel; }
    QWidget* panelView(int panel) const { return panel == 2 ? _panelView2 : _panelView1; }
    // Runs the action of the button with `tag`.
    void panelButtonClicked(int tag);
    bool panelsVisible() const;
    void setPanelsVisible(bool visible);
    // Restarts the 8-second auto-hide.
    void startHidePanelTimer();

    // Children by purpose (tests, screen readers).
    QToolButton* button(int tag) const;
    CustomSlider* progressbar() const { return _progressbar; }
    QLabel* subtitleLabel() const { return _subtitleText; }
    QLabel* bufferLabel() const { return _bufferProgressLabel; }
    QToolButton* volumeButton() const { return _volumeButton; }
    QLabel* timeLabel() const { return _timeLabel; }
    QLabel* adLabel() const { return _adLabel; }
    QLabel* volumeLabel() const { return _volumeLabel; }
    QLabel* batteryImage() const { return _batteryImage; }
    QLabel* lockStatusView() const { return _lockStatusView; }
    BatteryMonitor* batteryMonitor() const { return _battery; }
    QWidget* helpView() const { return _helpView; }
    QToolButton* bigPausedButton() const { return _bigPausedButton; }
    QToolButton* fullScreenButton() const { return _fullButton; }
    QWidget* playListHead() const { return _playListHead; }
    QLabel* mediaInfoLabel() const { return _mediaInfoText; }
    // The subtitle menu (the button, or S): off, the video's tracks, the
    // file shown, and "加载字幕文件…", which opens the file dialog.
    void showSubtitleMenu();
    QToolButton* subtitleButton() const { return _subtitleButton; }
    QMenu* subtitleMenu() const;
    void openSubtitleDialog();
    QFileDialog* subtitleDialog() const;
    // The play-list panel: the application's list, a click plays an entry.
    void showPlayList(bool show);
    QListWidget* playListView() const { return _playListView; }
    OverlayText::SubtitleEncoding subtitleEncoding() const { return _subtitleEncoding; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* makeButton(int tag, const QString& icon, const QString& name, QWidget* parent);
    void layoutPanels();
    void changeVolume(int delta);
    void seekBy(double seconds);
    void stepWhilePaused(bool forward);
    void hideHelp();
    void refreshTime();
    // The time label and the slider's spoken place for `seconds`.
    void showTime(double seconds);
    void showCursor(bool show);

    OverlayPlayer* _player;
    QWidget* _statusView;
    QWidget* _controlPanelView;
    QLabel* _titleLabel;
    QLabel* _timeLabel;
    CustomSlider* _progressbar;
    QLabel* _bufferProgressLabel;
    QLabel* _subtitleText;
    QLabel* _adLabel;
    QWidget* _volumePanelView;
    QLabel* _volumeImage;
    QLabel* _volumeLabel;
    QLabel* _batteryImage;
    QWidget* _panelPager;
    QWidget* _panelView1;
    QWidget* _panelView2;
    QParallelAnimationGroup* _panelSlide;
    int _currentPanel = 1;
    BatteryMonitor* _battery;
    QWidget* _helpView;
    QLabel* _mediaInfoText;
    QWidget* _lockedView;
    QListWidget* _playListView;
    QWidget* _playListHead;
    QToolButton* _bigPausedButton;
    QToolButton* _pauseAdView;
    QLabel* _lockStatusView;
    QTimer* _lockStatusTimer;
    QToolButton* _fullButton;
    QToolButton* _volumeButton;
    QToolButton* _subtitleButton;
    QPointer<QMenu> _subtitleMenu;          // while it is open
    QPointer<QFileDialog> _subtitleDialog;  // while it is open
    QString _subtitleFolder;                // where the dialog last found a file, for this run
    QTimer* _hidePanelTimer;
    QTimer* _subtitleTimer;
    QTimer* _volumeTimer;
    std::map<int, QToolButton*> _buttons;  // by the tag each was made with
    OverlayText::SubtitleEncoding _subtitleEncoding = OverlayText::SubtitleEncoding::None;
    bool _paused = false;
    bool _screenLocked = false;
    bool _miniPlay = false;
    bool _clickPending = false;  // a click on the video that may become a double-click
    double _position = 0;
    double _maxProgress = 0;
};
