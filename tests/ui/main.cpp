// The screens' tests need a real QApplication (widgets, fonts, the window
// system of Xvfb) and the application's font.
#include "ui/kit/Kit.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setFont(kit::font(14));
    return RUN_ALL_TESTS();
}
