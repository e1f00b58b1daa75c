/*
 * Draws a twelve-spoke spinner whose leading spoke advances on each timer tick. Starting and
 * stopping the timer also shows and hides the widget, so a running spinner is visible and a
 * stopped one is not.
 */
#include "ui/kit/WaitingView.h"

#include "ui/kit/Kit.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kSpokes = 12;
// Twelve ticks of 80 ms make one turn in 960 ms.
constexpr int kTickMs = 80;  // one spoke per tick: a turn a second
}

WaitingView::WaitingView(Style style, QWidget* parent) : QWidget(parent), _style(style), _tick(new QTimer(this)) {
    kit::setTag(this, kTag);
    kit::nameWidget(this, QStringLiteral("waitingView"), QStringLiteral("正在加载"));
    resize(kSize, kSize);
    // Mouse events pass through to the screen beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _tick->setInterval(kTickMs);
    connect(_tick, &QTimer::timeout, this, [this] {
        _step = (_step + 1) % kSpokes;
        update();
    });
    // Stays stopped and hidden until startAnimating.
    hide();
}

void WaitingView::startAnimating() {
    _tick->start();
    show();
}

void WaitingView::stopAnimating() {
    _tick->stop();
    hide();
}

bool WaitingView::isAnimating() const { return _tick->isActive(); }

void WaitingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // When the picture exists, it is tiled over the whole square. Otherwise a translucent dark
    // rounded square stands behind the spokes.
    QPixmap background = kit::picture(QStringLiteral("loadingbg"));
    if (!background.isNull())
        p.drawTiledPixmap(rect(), background);
    else {
        p.setBrush(QColor(0, 0, 0, 150));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect(), 10, 10);
    }
    QColor spoke = _style == Gray ? QColor(90, 90, 90) : QColor(255, 255, 255);
    p.translate(width() / 2.0, height() / 2.0);
    const double radius = _style == WhiteLarge ? 22 : 16;
    for (int i = 0; i < kSpokes; ++i) {
        // Age counts how many steps spoke i lies behind the leader. With _step at 2, spoke 2 has
        // age 0 and is opaque, spoke 1 has age 1, and spoke 3 has age 11, giving an alpha of 1/12.
        int age = (_step - i + kSpokes) % kSpokes;
        spoke.setAlphaF(1.0 - age / double(kSpokes));
        p.setPen(QPen(spoke, _style == WhiteLarge ? 4 : 3, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        p.drawLine(QPointF(0, -radius / 2), QPointF(0, -radius));
        p.restore();
    }
}
