/*
 * Draws the screen's top bar and lays out its parts: a title label spanning the whole bar, plus
 * optional left and right buttons pinned to its ends and centred vertically. Setting a button
 * deletes the previous one and re-runs the layout straight away.
 */
#include "ui/kit/NavigationBar.h"

#include "ui/kit/Kit.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int kSideMargin = 8;
}

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent), _titleLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("navigationBar"));
    _titleLabel->setObjectName(QStringLiteral("navigationTitle"));
    _titleLabel->setFont(kit::font(20, true));
    _titleLabel->setAlignment(Qt::AlignCenter);
    _titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    resize(parent ? parent->width() : 320, kHeight);
}

void NavigationBar::setTitle(const QString& title) {
    _titleLabel->setText(title);
    setAccessibleName(title);
}

QString NavigationBar::title() const { return _titleLabel->text(); }

void NavigationBar::setLeftButton(QPushButton* button) {
    delete _left;
    _left = button;
    if (_left) {
        _left->setParent(this);
        _left->show();
    }
    // Called directly, so the new button is placed now rather than on the next resize.
    resizeEvent(nullptr);
}

void NavigationBar::setRightButton(QPushButton* button) {
    delete _right;
    _right = button;
    if (_right) {
        _right->setParent(this);
        _right->show();
    }
    resizeEvent(nullptr);
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The picture is loaded on every paint, and a missing file falls back to a flat fill.
    QPixmap background = kit::picture(QStringLiteral("nav_bar_bg.png"));
    if (background.isNull())
        p.fillRect(rect(), QColor(40, 44, 52));
    else
        p.drawPixmap(rect(), background);
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    _titleLabel->setGeometry(0, 0, width(), height());
    if (_left)
        _left->move(kSideMargin, (height() - _left->height()) / 2);
    if (_right)
        _right->move(width() - kSideMargin - _right->width(), (height() - _right->height()) / 2);
}
