// The widget tests run on a real display (Xvfb in CI) with the
// application's font, as the application does.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/kit/Kit.h"

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setFont(kit::font(14));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
