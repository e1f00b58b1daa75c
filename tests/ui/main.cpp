// The widget tests run on a real display (Xvfb in CI) with the
// application's font, as the application does. A failing test leaves a
// picture of every window on screen in ui-failures/ beside the test binary's
// working folder, to see what the user would have seen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <string>

#include "ui/kit/Kit.h"

namespace {

class ScreenshotOnFailure : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        if (!test.result()->Failed())
            return;
        QDir().mkpath(QStringLiteral("ui-failures"));
        int index = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->windowHandle())
                continue;
            QPixmap picture = window->screen()->grabWindow(window->winId());
            QString file = QStringLiteral("ui-failures/%1.%2-%3.png")
                               .arg(QString::fromUtf8(test.test_suite_name()), QString::fromUtf8(test.name()))
                               .arg(index++);
            if (picture.save(file))
                std::fprintf(stderr, "window picture: %s/%s\n", qPrintable(QDir::currentPath()), qPrintable(file));
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Listing the tests (CTest's discovery) needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--gtest_list_tests") {
            testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setFont(kit::font(14));
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ScreenshotOnFailure);
    return RUN_ALL_TESTS();
}
