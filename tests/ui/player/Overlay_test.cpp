// The overlay on a recording player: every key and button reaches its
// action, the step rule, the time labels and the decoding of subtitle lines.
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "ui/player/BatteryMonitor.h"
#include "ui/player/CustomSlider.h"
#include "ui/player/OverlayPlayer.h"
#include "ui/player/OverlayText.h"
#include "ui/player/OverlayViewController.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Implements OverlayPlayer by appending a short text tag to `calls` for every action, so a test
// reads what the overlay asked for from calls.back(). Queries answer from the public fields, which
// tests change between steps (adPlaying, listCount, position) to steer the overlay's choices.
class RecordingPlayer : public OverlayPlayer {
public:
    std::vector<std::string> calls;
    // Position 50 in a length of 100 keeps the step arithmetic readable: a step of 10 from 50
    // lands on 60 or 40, which the key and wheel cases expect.
    double position = 50, length = 100;
    // Starting at 50 means one step up or down records "volume(55)" or "volume(45)".
    int volumePercent = 50;
    bool muted = false, fullScreen = false, adPlaying = false;
    // Three entries give the overlay neighbours, so previous and next reach the player; a test
    // drops it to 1 to show that next is then refused.
    int listCount = 3;

    void finish(bool user) override { calls.push_back(user ? "finish(user)" : "finish(end)"); }
    bool isAdPlaying() const override { return adPlaying; }
    void handleAdEvent(int event) override { calls.push_back("ad(" + std::to_string(event) + ")"); }
    // The target is recorded cut to whole seconds, so 60.0 becomes "seek(60)". It also moves
    // `position`, so a later step starts from where this seek left off.
    void seekTo(double seconds) override
    {
        calls.push_back("seek(" + std::to_string(int(seconds)) + ")");
        position = seconds;
    }
    void setPaused(bool paused) override { calls.push_back(paused ? "pause" : "play"); }
    double duration() const override { return length; }
    double mediaPosition() const override { return position; }
    void setFrameType(int type) override { calls.push_back("frame(" + std::to_string(type) + ")"); }
    void playPrevious() override { calls.push_back("previous"); }
    void playNext() override { calls.push_back("next"); }
    int playListCount() const override { return listCount; }
    // The state is flipped before recording, so isFullScreen() already agrees with the new state
    // when the overlay asks right after the call.
    void toggleFullScreen() override
    {
        fullScreen = !fullScreen;
        calls.push_back("fullscreen");
    }
    bool isFullScreen() const override { return fullScreen; }
    int volume() const override { return volumePercent; }
    void setVolume(int percent) override
    {
        volumePercent = percent;
        calls.push_back("volume(" + std::to_string(percent) + ")");
    }
    bool isMuted() const override { return muted; }
    void setMuted(bool m) override
    {
        muted = m;
        calls.push_back(m ? "mute" : "unmute");
    }
    QString mediaInfoText() const override { return QStringLiteral("VideoType: h264"); }
    bool canDownload() const override { return true; }
    bool download() override
    {
        calls.push_back("download");
        return true;
    }
};

// Members are destroyed in reverse order, so `window` goes before `player`. The overlay is a child
// of the window and is deleted with it while the player it points at is still alive.
struct Fixture {
    RecordingPlayer player;
    QWidget window;
    OverlayViewController* overlay;
    Fixture()
    {
        window.resize(1024, 768);
        overlay = new OverlayViewController(&player, &window);
        overlay->setGeometry(0, 0, 1024, 768);
        // Matches the player's length of 100, so slider positions and media seconds line up in the
        // tests.
        overlay->setMaxProgress(100);
        window.show();
        // Focus on the overlay makes QTest::keyClick land in its key handling.
        overlay->setFocus();
    }
};

}  // namespace

// Each case builds a fresh Fixture, so a pause, volume change or full-screen toggle from one key
// never carries into the next. Only the last call is compared, because one key may trigger several
// calls.
TEST(Overlay, KeysReachTheirActions)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string expected;  // the player's last call
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, "pause"},
        {Qt::Key_K, Qt::NoModifier, "pause"},
        {Qt::Key_Right, Qt::NoModifier, "seek(60)"},   // 50 + 10 % of 100
        {Qt::Key_Left, Qt::NoModifier, "seek(40)"},
        {Qt::Key_Right, Qt::ShiftModifier, "seek(100)"},  // a minute, clamped at the end
        {Qt::Key_Left, Qt::ShiftModifier, "seek(0)"},
        {Qt::Key_Up, Qt::NoModifier, "volume(55)"},
        {Qt::Key_Down, Qt::NoModifier, "volume(45)"},
        {Qt::Key_M, Qt::NoModifier, "mute"},
        {Qt::Key_F, Qt::NoModifier, "fullscreen"},
        {Qt::Key_Escape, Qt::NoModifier, "finish(user)"},
        {Qt::Key_P, Qt::NoModifier, "previous"},
        {Qt::Key_PageUp, Qt::NoModifier, "previous"},
        {Qt::Key_N, Qt::NoModifier, "next"},
        {Qt::Key_PageDown, Qt::NoModifier, "next"},
        {Qt::Key_D, Qt::NoModifier, "download"},
        {Qt::Key_Z, Qt::NoModifier, "frame(2)"},
        {Qt::Key_H, Qt::NoModifier, "pause"},  // help pauses
    };
    for (const Case& c : cases) {
        // Names the key combination, such as Shift with Right, in any failure message from this
        // iteration.
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        Fixture f;
        QTest::keyClick(f.overlay, c.key, c.modifiers);
        ASSERT_FALSE(f.player.calls.empty());
        EXPECT_EQ(f.player.calls.back(), c.expected);
    }
}

TEST(Overlay, ButtonsAndTheirChangingTags)
{
    Fixture f;
    QToolButton* pause = f.overlay->button(OverlayViewController::kPause);
    ASSERT_NE(pause, nullptr);
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(f.player.calls.back(), "pause");
    // Changes only the overlay's own state, not the player's. The same button is then returned for
    // kPlay, and clicking it records "play".
    f.overlay->setPaused(true);
    EXPECT_EQ(f.overlay->button(OverlayViewController::kPlay), pause) << "the pause button plays while paused";
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(f.player.calls.back(), "play");

    // Size: fit -> centre -> stretch -> fit.
    QToolButton* size = f.overlay->button(OverlayViewController::kSizeFit);
    ASSERT_NE(size, nullptr);
    // Three clicks from fit record three frame types in turn, so the size button cycles back to
    // where it started.
    for (int expected : {2, 1, 0}) {
        QTest::mouseClick(size, Qt::LeftButton);
        EXPECT_EQ(f.player.calls.back(), "frame(" + std::to_string(expected) + ")");
    }

    // Steps are ignored while paused; the back button ends an advertisement.
    f.player.calls.clear();
    // The overlay still counts as paused from the earlier setPaused(true), so the step makes no
    // player call.
    f.overlay->panelButtonClicked(OverlayViewController::kStepForward);
    EXPECT_TRUE(f.player.calls.empty());
    f.player.adPlaying = true;
    // While an advertisement plays, the back button goes to handleAdEvent(1) instead of finish.
    QTest::mouseClick(f.overlay->button(OverlayViewController::kBack), Qt::LeftButton);
    EXPECT_EQ(f.player.calls.back(), "ad(1)");

    // The lock refuses everything but unlocking.
    f.player.adPlaying = false;
    f.overlay->panelButtonClicked(OverlayViewController::kLock);
    EXPECT_TRUE(f.overlay->lockStatusView()->isVisible()) << "the lock's picture in the middle";
    // The lock picture hides itself after a while; the test waits up to 10 seconds for that.
    EXPECT_TRUE(PumpUntil([&] { return !f.overlay->lockStatusView()->isVisible(); }, 10)) << "it stays";
    f.player.calls.clear();
    f.overlay->panelButtonClicked(OverlayViewController::kPlay);
    QTest::keyClick(f.overlay, Qt::Key_Space);
    EXPECT_TRUE(f.player.calls.empty());
    // L is the one key that still works while locked, and it unlocks.
    QTest::keyClick(f.overlay, Qt::Key_L);
    EXPECT_FALSE(f.overlay->screenLocked());

    // A one-entry list has no neighbours.
    f.player.listCount = 1;
    f.player.calls.clear();
    f.overlay->panelButtonClicked(OverlayViewController::kNext);
    EXPECT_TRUE(f.player.calls.empty());
}

// Passing the end finishes and passing zero clamps without finishing. For example, 95 forward by
// 10 would be 105, so it is held at 100 and `finished` is set, while 3 back by 10 would be -7 and
// stops at 0.
TEST(Overlay, StepRuleFinishesAtTheEndAndStopsAtZero)
{
    struct Case {
        double position;
        bool forward;
        double target;
        bool finished;
    } cases[] = {{95, true, 100, true}, {3, false, 0, false}, {50, true, 60, false}, {50, false, 40, false}};
    for (const Case& c : cases) {
        bool finished = false;
        EXPECT_DOUBLE_EQ(OverlayText::stepTarget(c.position, 100, 10, c.forward, &finished), c.target);
        EXPECT_EQ(finished, c.finished);
    }
    Fixture f;
    f.player.position = 95;
    f.overlay->panelButtonClicked(OverlayViewController::kStepForward);
    // Through the panel, the same end-crossing step from 95 calls finish(false), which is recorded
    // as "finish(end)".
    EXPECT_EQ(f.player.calls.back(), "finish(end)");
}

// The hours field appears only from 3600 seconds on. Fractions are cut rather than rounded, so
// 3599.9 gives "59:59", and negative or NaN input shows "00:00".
TEST(Overlay, TimeLabelsAndBuffering)
{
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{3725, "01:02:05"}, {59, "00:59"}, {0, "00:00"},       {-2, "00:00"},
                 {36000, "10:00:00"}, {307, "05:07"}, {NAN, "00:00"}, {3599.9, "59:59"}};
    for (const Case& c : cases)
        EXPECT_EQ(OverlayText::getTimeString(c.seconds).toStdString(), c.text) << c.seconds;

    Fixture f;
    // With a negative length and position, the label shows zeros and the slider is disabled, so no
    // seek is offered.
    f.overlay->setMaxProgress(-2);  // unknown, as a system player reports it
    f.overlay->setProgress(-2000);
    EXPECT_EQ(f.overlay->timeLabel()->text(), QStringLiteral("00:00 / 00:00"));
    EXPECT_FALSE(f.overlay->progressbar()->isEnabled()) << "seeking offered without a length";
    // The buffer label stays visible from 0 up to 45 and hides once 100 is reported.
    f.overlay->showBufferProgress(0);
    EXPECT_TRUE(f.overlay->bufferLabel()->isVisible());
    EXPECT_EQ(f.overlay->bufferLabel()->text(), QStringLiteral("0%"));
    f.overlay->showBufferProgress(45);
    EXPECT_EQ(f.overlay->bufferLabel()->text(), QStringLiteral("45%"));
    f.overlay->showBufferProgress(100);
    EXPECT_FALSE(f.overlay->bufferLabel()->isVisible());
}

// decodeSubtitle updates `remembered` to whichever encoding decoded the line, and it trims the
// leading spaces and the trailing newline. UTF-8 is tried again even after a GB 18030 line.
TEST(Overlay, SubtitleLinesTryUtf8FirstEveryTime)
{
    using Encoding = OverlayText::SubtitleEncoding;
    const QByteArray utf8 = QStringLiteral("  你好，世界\n").toUtf8();
    const QByteArray gb = QByteArray::fromHex("c4e3bac3");  // "你好" in GB 18030
    Encoding remembered = Encoding::None;
    EXPECT_EQ(OverlayText::decodeSubtitle(utf8, remembered), QStringLiteral("你好，世界"));
    EXPECT_EQ(remembered, Encoding::Utf8);
    EXPECT_EQ(OverlayText::decodeSubtitle(gb, remembered), QStringLiteral("你好"));
    EXPECT_EQ(remembered, Encoding::Gb18030);
    // After a GB 18030 line, a UTF-8 line still reads as UTF-8.
    EXPECT_EQ(OverlayText::decodeSubtitle(utf8, remembered), QStringLiteral("你好，世界"));
    EXPECT_EQ(remembered, Encoding::Utf8);

    Fixture f;
    f.overlay->showSubtitle(utf8, 200);
    EXPECT_TRUE(f.overlay->subtitleLabel()->isVisible());
    EXPECT_EQ(f.overlay->subtitleLabel()->text(), QStringLiteral("你好，世界"));
    EXPECT_TRUE(PumpUntil([&] { return !f.overlay->subtitleLabel()->isVisible(); }, 10)) << "never hidden";
    // A line that is only whitespace trims to nothing, so the label is not shown.
    f.overlay->showSubtitle(QByteArray(" \n "), 1000);
    EXPECT_FALSE(f.overlay->subtitleLabel()->isVisible());
}

// 120 in angleDelta is one wheel notch. Over the video, a notch up raises the volume by one step
// and updates the volume label. Over the slider, with the panels shown and the slider at 50, a
// notch down seeks back 10.
TEST(Overlay, WheelOverTheVideoChangesTheVolumeAndOverTheSliderSeeks)
{
    Fixture f;
    QWheelEvent up(QPointF(500, 300), QPointF(500, 300), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.overlay, &up);
    EXPECT_EQ(f.player.calls.back(), "volume(55)");
    EXPECT_EQ(f.overlay->volumeLabel()->text(), QStringLiteral("55%"));
    f.overlay->setPanelsVisible(true);
    f.overlay->progressbar()->setPosition(50);
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.overlay->progressbar(), &down);
    EXPECT_EQ(f.player.calls.back(), "seek(40)");
}

TEST(Overlay, BatteryReadFromThePowerSupplyFolderAndShownByLevel)
{
    TempDir dir;
    const std::string root = dir.path();
    auto write = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + file).parent_path());
        std::ofstream(root + "/" + file) << text << "\n";
    };
    // The monitor reads the folder it is given, so the test builds its own power supply tree: an
    // AC entry and a BAT0 entry, each with a type file.
    BatteryMonitor monitor(nullptr, QString::fromStdString(root));
    EXPECT_FALSE(monitor.read().present) << "an empty folder has no battery";
    write("AC/type", "Mains");
    write("AC/online", "1");
    write("BAT0/type", "Battery");
    write("BAT0/capacity", "77");
    write("BAT0/status", "Discharging");
    BatteryMonitor::State state = monitor.read();
    EXPECT_TRUE(state.present);
    EXPECT_EQ(state.level, 77);
    EXPECT_FALSE(state.charging);
    write("BAT0/status", "Charging");
    EXPECT_TRUE(monitor.read().charging);
    // A capacity that is not a number makes the whole reading count as no battery.
    write("BAT0/capacity", "n/a");
    EXPECT_FALSE(monitor.read().present) << "an unreadable level is no battery to show";

    struct Case {
        bool present;
        int level;
        bool charging;
        const char* icon;
    } cases[] = {{true, 50, true, "power_recharge"}, {true, 100, false, "power_full"}, {true, 90, false, "power_full"},
                 {true, 89, false, "power_8per"},    {true, 65, false, "power_8per"},   {true, 64, false, "power_half"},
                 {true, 35, false, "power_half"},    {true, 34, false, "power_low"},    {true, 5, false, "power_low"},
                 {true, 4, false, "power_empty"},    {false, 80, false, ""}};
    Fixture f;
    for (const Case& c : cases) {
        BatteryMonitor::State s;
        s.present = c.present;
        s.level = c.level;
        s.charging = c.charging;
        SCOPED_TRACE(c.level);
        EXPECT_EQ(BatteryMonitor::iconName(s).toStdString(), c.icon);
        f.overlay->showBattery(s);
        // isVisibleTo(overlay) checks visibility relative to the overlay only, so the result does
        // not depend on whether the window is mapped yet.
        EXPECT_EQ(f.overlay->batteryImage()->isVisibleTo(f.overlay), c.present);
        if (c.present) {
            EXPECT_EQ(f.overlay->batteryImage()->property("iconName").toString().toStdString(), c.icon);
        }
    }
}

TEST(Overlay, TheButtonPanelsSlideInTurnAndHelpBringsTheFirstBack)
{
    Fixture f;
    QWidget* one = f.overlay->panelView(1);
    QWidget* two = f.overlay->panelView(2);
    // 3 - panel picks the other of panels 1 and 2. Settled means the chosen panel sits at x 0 and
    // the other is pushed off by at least its own width.
    auto settled = [&](int panel) {
        QWidget* shown = f.overlay->panelView(panel);
        QWidget* other = f.overlay->panelView(3 - panel);
        return f.overlay->currentPanel() == panel && shown->pos().x() == 0 &&
               std::abs(other->pos().x()) >= other->width();
    };
    EXPECT_TRUE(settled(1));
    EXPECT_TRUE(one->isAncestorOf(f.overlay->button(OverlayViewController::kSizeFit)));
    EXPECT_TRUE(two->isAncestorOf(f.overlay->button(OverlayViewController::kDownload)));

    // The kPanel1 button lives on the first panel and switches to the second; kPanel2 switches
    // back.
    QTest::mouseClick(f.overlay->button(OverlayViewController::kPanel1), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return settled(2); }, 10)) << "the second panel did not slide in";
    QTest::mouseClick(f.overlay->button(OverlayViewController::kPanel2), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return settled(1); }, 10)) << "the first panel did not come back";

    f.overlay->panelButtonClicked(OverlayViewController::kPanel1);
    ASSERT_TRUE(PumpUntil([&] { return settled(2); }, 10));
    // Help also pauses, and it slides the first panel back in even when the second was showing.
    f.overlay->panelButtonClicked(OverlayViewController::kHelp);
    EXPECT_TRUE(f.overlay->helpView()->isVisible());
    EXPECT_TRUE(PumpUntil([&] { return settled(1); }, 10)) << "help leaves the panels on the second row";
}
