// Every control the mouse can reach on each tab and on a video's detail
// panel carries an accessible name, so a screen reader can say what it is.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/Setting.h"
#include "ui/browse/detail/VideoInfoViewController.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <httplib.h>

namespace {

// Visible controls under `root` that take focus or clicks but have no name,
// as "screen: objectName (class)".
QStringList unnamedControls(QWidget* root, const QString& screen) {
    QStringList unnamed;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisible())
            continue;
        const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QAbstractSlider*>(w);
        if (!control)
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty())
            unnamed << QStringLiteral("%1: %2 (%3)").arg(screen, w->objectName(),
                                                         QString::fromUtf8(w->metaObject()->className()));
    }
    return unnamed;
}

}  // namespace

class Accessibility : public BrowseFixture {
protected:
    VideoPtr newsVideo() {
        httplib::Client client("127.0.0.1", service()->port());
        auto res = client.Get("/zt_list?channel=video&cat_1=xwzx&cat_2=&show_num=20&show_all=1&page=1&format=json&tag=1");
        if (!res)
            return nullptr;
        VideoList list = Video::parseVideoListFromPublishSystem(res->body, 1);
        return list.empty() ? nullptr : list.front();
    }

    // Every visible top-level window's unnamed controls.
    static QStringList unnamedEverywhere(const QString& screen) {
        QStringList unnamed;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                unnamed << unnamedControls(top, screen);
        return unnamed;
    }

    // Controls of the active window that take Tab focus but a walk of Tab
    // presses from the window does not reach.
    QStringList unreachedByTab(const QString& screen) const {
        QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow() : _delegate->window();
        QList<QWidget*> wanted;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                wanted << w;
        if (wanted.isEmpty())
            ADD_FAILURE() << qPrintable(screen) << " offers no control to the keyboard";
        QSet<QWidget*> reached;
        for (int i = 0; i < 3 * wanted.size() + 10; ++i) {
            QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QTest::keyClick(at, Qt::Key_Tab);
            if (QApplication::focusWidget())
                reached.insert(QApplication::focusWidget());
        }
        QStringList unreached;
        for (QWidget* w : wanted)
            if (!reached.contains(w))
                unreached << QStringLiteral("%1: %2 (%3)").arg(screen, w->objectName(),
                                                               QString::fromUtf8(w->metaObject()->className()));
        return unreached;
    }
};

TEST_F(Accessibility, EveryControlOnEveryTabAndTheDetailPanelHasAName) {
    QStringList unnamed;
    QStringList unreached;
    MPTabBarController* tabs = _delegate->tabBarController();
    const int count = static_cast<int>(tabs->viewControllers().size());
    ASSERT_EQ(count, 6);
    for (int i = 0; i < count; ++i) {
        tabs->setSelectedIndex(i);
        // The tab's lists arrive from the demo service; give them time.
        settle(3);
        const QString name = QStringLiteral("tab %1").arg(i);
        unnamed << unnamedEverywhere(name);
        unreached << unreachedByTab(name);
    }
    tabs->setSelectedIndex(0);
    VideoPtr video = newsVideo();
    ASSERT_TRUE(video);
    BrowseHost::openVideo(video, nullptr);
    VideoInfoViewController* screen = nullptr;
    ASSERT_TRUE(waitFor([&] { return (screen = find<VideoInfoViewController>()) != nullptr; }, 20));
    ASSERT_TRUE(waitFor([&] { return screen->videoInfo() != nullptr; }, 30));
    settle(2);
    unnamed << unnamedEverywhere(QStringLiteral("detail"));
    unnamed.removeDuplicates();
    unreached << unreachedByTab(QStringLiteral("detail"));
    // The playing place is spoken as time, not as the slider's raw units.
    auto* slider = find<QAbstractSlider>(QStringLiteral("progressbar"));
    ASSERT_TRUE(slider);
    EXPECT_TRUE(waitFor([&] { return slider->accessibleDescription().contains(QStringLiteral("，共 ")); }, 10))
        << slider->accessibleDescription().toStdString();
    EXPECT_TRUE(unreached.isEmpty()) << unreached.size() << " not reached by Tab:\n"
                                     << unreached.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.size() << " unnamed:\n" << unnamed.join(QLatin1Char('\n')).toStdString();
}
