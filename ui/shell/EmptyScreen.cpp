/*
 * A placeholder tab page: a navigation bar with the title across the top, and the same title
 * centred in grey on a light fill below it.
 */
#include "ui/shell/EmptyScreen.h"

#include "ui/kit/Kit.h"
#include "ui/kit/NavigationBar.h"

#include <QPainter>

EmptyScreen::EmptyScreen(const QString& title, QWidget* parent) : ViewController(parent) {
    setTitle(title);
    setObjectName(QStringLiteral("emptyScreen"));
    auto* bar = new NavigationBar(this);
    bar->setTitle(title);
    bar->setGeometry(0, 0, 948, NavigationBar::kHeight);
}

void EmptyScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Painting starts 44 pixels down and leaves the bar's strip to the bar itself.
    p.fillRect(rect().adjusted(0, 44, 0, 0), QColor(238, 240, 243));
    p.setPen(QColor(120, 128, 140));
    p.setFont(kit::font(28));
    p.drawText(rect().adjusted(0, 44, 0, 0), Qt::AlignCenter, title());
}
