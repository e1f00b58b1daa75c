/*
 * Builds the waiting page: a large white spinner above a centred line of text over a translucent
 * black fill. start shows it above its siblings and starts the spinner; stop halts the spinner and
 * hides the page.
 */
#include "ui/player/WellcomViewController.h"

#include "ui/kit/Kit.h"
#include "ui/kit/WaitingView.h"

#include <QLabel>
#include <QPainter>

WellcomViewController::WellcomViewController(QWidget* parent) : QWidget(parent)
{
    kit::nameWidget(this, QStringLiteral("wellcomView"), QStringLiteral("视频准备中"));
    _spinner = new WaitingView(WaitingView::WhiteLarge, this);
    _label = new QLabel(QStringLiteral("视频准备中，请稍候..."), this);
    _label->setFont(kit::font(16));
    _label->setAlignment(Qt::AlignCenter);
    _label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Clicks reach the widgets underneath while the page is up.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WellcomViewController::setText(const QString& text)
{
    _label->setText(text);
}

void WellcomViewController::start()
{
    show();
    raise();
    _spinner->startAnimating();
}

void WellcomViewController::stop()
{
    _spinner->stopAnimating();
    hide();
}

void WellcomViewController::resizeEvent(QResizeEvent*)
{
    // The spinner is centred, then lifted 20 px; the 30 px label sits just below it across the
    // whole width.
    _spinner->move((width() - WaitingView::kSize) / 2, (height() - WaitingView::kSize) / 2 - 20);
    _label->setGeometry(0, height() / 2 + WaitingView::kSize / 2, width(), 30);
}

void WellcomViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An alpha of 200 out of 255 lets what is beneath show through faintly.
    painter.fillRect(rect(), QColor(0, 0, 0, 200));
}
