// The tab shell: selection by click and keyboard, the appearance calls in
// order, presses that wander off, and the shell built before its screens.
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/kit/Kit.h"
#include "ui/shell/MPTabBarController.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace {

class TabShell : public testing::Test {
protected:
    void SetUp() override {
        window.setFixedSize(1024, 768);
        shell = new MPTabBarController(&window);
        shell->setGeometry(0, 0, 1024, 768);
        QVector<QPixmap> normal, selected;
        for (int i = 0; i < 6; ++i) {
            auto* screen = new RecordingScreen(QStringLiteral("s%1").arg(i), &log);
            screens << screen;
            normal << kit::picture(QStringLiteral("icon_index"));
            selected << kit::picture(QStringLiteral("icon_index_select"));
        }
        shell->tabBar()->setArrNormalImages(normal);
        shell->tabBar()->setArrSelectedImages(selected);
    }

    void showWithScreens() {
        shell->setViewControllers(screens);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        log.clear();
    }

    // The centre of tab i in the strip's own coordinates.
    QPoint tabCentre(int i) const { return shell->tabBar()->tabCell(i).center(); }

    void send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QWidget* bar = shell->tabBar();
        QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    }

    QWidget window;
    MPTabBarController* shell = nullptr;
    QList<ViewController*> screens;
    std::vector<std::string> log;
};

TEST_F(TabShell, ClickOnEachTabShowsItsScreenInTheScreenArea) {
    showWithScreens();
    for (int i : {3, 5, 1, 0, 4, 2}) {
        SCOPED_TRACE(i);
        // Tab cells sit 60 + 80 i below the strip's top, which is 20 below the shell's.
        EXPECT_EQ(shell->tabBar()->mapTo(&window, shell->tabBar()->tabCell(i).topLeft()), QPoint(0, 80 + 80 * i));
        QTest::mouseClick(shell->tabBar(), Qt::LeftButton, Qt::NoModifier, tabCentre(i));
        EXPECT_EQ(shell->selectedIndex(), i);
        EXPECT_EQ(shell->tabBar()->selectedIndex(), i);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(screens[k]->isVisible(), k == i);
        EXPECT_EQ(screens[i]->geometry(), QRect(64, 12, 948, 724));
    }
}

TEST_F(TabShell, SelectionCallsAppearanceInOrderAndRotatesOnce) {
    showWithScreens();
    shell->tabBar()->didSelectedIndex(2);
    EXPECT_EQ(log, (std::vector<std::string>{"s0:willDisappear", "s2:willAppear", "s0:didDisappear", "s2:didAppear",
                                             "s2:rotate"}));
    log.clear();
    shell->tabBar()->didSelectedIndex(0);
    // s0 had its rotation call when it was first shown.
    EXPECT_EQ(log, (std::vector<std::string>{"s2:willDisappear", "s0:willAppear", "s2:didDisappear", "s0:didAppear"}));
}

TEST_F(TabShell, ScreensKeepTheirStateAcrossTabs) {
    showWithScreens();
    auto* first = static_cast<RecordingScreen*>(screens[0]);
    first->state = 42;
    shell->tabBar()->didSelectedIndex(4);
    shell->tabBar()->didSelectedIndex(0);
    EXPECT_EQ(first->state, 42);
    EXPECT_EQ(shell->selectedViewController(), first);
}

// A change cross-fades whole screens: the new screen is drawn whole at once
// under the old one's picture, which fades out in a second. A change just
// as a fade ends, or during one, starts a fade of its own.
TEST_F(TabShell, ChangesCrossFadeWholeScreens) {
    showWithScreens();
    shell->tabBar()->didSelectedIndex(3);
    QPointer<QWidget> cover = shell->fadeCover();
    ASSERT_TRUE(cover);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), MPTabBarController::screenArea());
    EXPECT_TRUE(screens[3]->isVisible());
    EXPECT_EQ(screens[3]->graphicsEffect(), nullptr) << "the new screen is drawn through an effect";
    EXPECT_FALSE(screens[0]->isVisible());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (cover && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents();  // one pass: what it posts waits for the next
    ASSERT_FALSE(cover) << "the old screen's picture stayed";
    shell->tabBar()->didSelectedIndex(1);
    EXPECT_EQ(shell->selectedIndex(), 1);
    EXPECT_TRUE(shell->fadeCover());
    shell->tabBar()->didSelectedIndex(2);  // during the fade
    EXPECT_EQ(shell->findChildren<QLabel*>(QStringLiteral("tabFadeCover")).size(), 1);
}

TEST_F(TabShell, ClickOnTheSelectedTabOrBelowTheLastChangesNothing) {
    showWithScreens();
    QTest::mouseClick(shell->tabBar(), Qt::LeftButton, Qt::NoModifier, tabCentre(0));
    QTest::mouseClick(shell->tabBar(), Qt::LeftButton, Qt::NoModifier, tabCentre(6));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(shell->selectedIndex(), 0);
}

TEST_F(TabShell, PressDraggedAwayAndReleasedSelectsNothing) {
    showWithScreens();
    send(QEvent::MouseButtonPress, tabCentre(3), Qt::LeftButton);
    EXPECT_TRUE(shell->tabBar()->bSelectedShow());
    send(QEvent::MouseMove, QPoint(400, tabCentre(3).y()), Qt::LeftButton);
    EXPECT_FALSE(shell->tabBar()->bSelectedShow());
    send(QEvent::MouseButtonRelease, QPoint(400, tabCentre(3).y()), Qt::NoButton);
    EXPECT_EQ(shell->selectedIndex(), 0);
    EXPECT_TRUE(log.empty());

    // Back within reach before the release: the press counts again.
    send(QEvent::MouseButtonPress, tabCentre(3), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(400, tabCentre(3).y()), Qt::LeftButton);
    send(QEvent::MouseMove, tabCentre(3) + QPoint(30, 20), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, tabCentre(3) + QPoint(30, 20), Qt::NoButton);
    EXPECT_EQ(shell->selectedIndex(), 3);
}

TEST_F(TabShell, KeyboardSwitchesTabs) {
    showWithScreens();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        QKeyCombination key;
        int expected;
    };
    const Case cases[] = {
        {Qt::CTRL | Qt::Key_3, 2},        {Qt::CTRL | Qt::Key_PageDown, 3}, {Qt::CTRL | Qt::Key_PageUp, 2},
        {Qt::CTRL | Qt::Key_1, 0},        {Qt::CTRL | Qt::Key_PageUp, 5},   {Qt::CTRL | Qt::Key_9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        QTest::keyClick(&window, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(shell->selectedIndex(), c.expected);
    }
}

TEST_F(TabShell, ShellBuiltBeforeItsScreensShowsTheFirstScreen) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    shell->setViewControllers(screens);
    EXPECT_TRUE(screens[0]->isVisible());
    EXPECT_EQ(log, (std::vector<std::string>{"s0:willAppear", "s0:rotate", "s0:didAppear"}));
}

TEST_F(TabShell, FewerPicturesThanScreensLimitTheTabs) {
    QVector<QPixmap> four(4, kit::picture(QStringLiteral("icon_set")));
    shell->tabBar()->setArrNormalImages(four);
    showWithScreens();
    EXPECT_EQ(shell->tabBar()->tabCount(), 4);
    QTest::mouseClick(shell->tabBar(), Qt::LeftButton, Qt::NoModifier, tabCentre(5));
    EXPECT_EQ(shell->selectedIndex(), 0);
    QTest::mouseClick(shell->tabBar(), Qt::LeftButton, Qt::NoModifier, tabCentre(3));
    EXPECT_EQ(shell->selectedIndex(), 3);
    shell->tabBar()->repaint();  // draws only what it has pictures for
}

TEST_F(TabShell, PressShowsTheGlowUnderThePressedTab) {
    showWithScreens();
    QImage before = window.grab().toImage();
    send(QEvent::MouseButtonPress, tabCentre(2), Qt::LeftButton);
    QImage pressed = window.grab().toImage();
    // The glow lies at (5, 44 + 80 i) in the strip, 70 across; sample inside
    // it, right of the 60-point picture.
    QPoint probe = shell->tabBar()->mapTo(&window, QPoint(62, 95 + 80 * 2));
    EXPECT_NE(before.pixel(probe), pressed.pixel(probe));
    send(QEvent::MouseButtonRelease, tabCentre(2), Qt::NoButton);
}

}  // namespace
