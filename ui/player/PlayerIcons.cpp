/*
 * Draws every overlay picture with QPainter into a square, transparent pixmap and wraps it in a
 * QIcon. One chain of name comparisons in picture() chooses the shapes. Every coordinate is a
 * fraction of the side `s`, so one drawing serves any size. The helpers in the anonymous namespace
 * draw shared pieces (triangles, the speaker body, the padlock) with whatever pen and brush
 * picture() has set before calling them. icon() adds a faded variant for the disabled state and
 * caches the icon per name and size, so later calls return the same QIcon.
 */
#include "ui/player/PlayerIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPair>
#include <QPolygonF>

#include <algorithm>

namespace PlayerIcons {

namespace {

// Fills a triangle in the box (x, y, w, h) whose point is the middle of the right edge when
// `right` is true, else the middle of the left edge. For example, right with the box (10, 5, 20,
// 10) gives the points (10, 5), (30, 10) and (10, 15).
void triangle(QPainter& p, double x, double y, double w, double h, bool right)
{
    QPolygonF shape;
    if (right)
        shape << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
    else
        shape << QPointF(x + w, y) << QPointF(x, y + h / 2) << QPointF(x + w, y + h);
    p.drawPolygon(shape);
}

// Six points: a box from .15 to .32 of the side, joined to a cone that widens to .52. The waves or
// the cross are drawn by the caller.
void speaker(QPainter& p, double s)
{
    QPolygonF body;
    body << QPointF(s * .15, s * .38) << QPointF(s * .32, s * .38) << QPointF(s * .52, s * .2)
         << QPointF(s * .52, s * .8) << QPointF(s * .32, s * .62) << QPointF(s * .15, s * .62);
    p.drawPolygon(body);
}

// Draws the body with the caller's brush, then leaves the painter's brush at NoBrush so the
// shackle is only an outline. The arc spans 0 to 180 * 16, the upper half, because drawArc counts
// in sixteenths of a degree. For the open lock the shackle is shifted .15 of the side right and
// .05 up, so one leg lifts off the body.
void padlock(QPainter& p, double s, bool closed)
{
    p.drawRoundedRect(QRectF(s * .25, s * .45, s * .5, s * .4), s * .05, s * .05);
    p.setBrush(Qt::NoBrush);
    QRectF shackle(s * .33, s * .15, s * .34, s * .5);
    if (closed)
        p.drawArc(shackle, 0, 180 * 16);
    else
        p.drawArc(shackle.translated(s * .15, -s * .05), 0, 180 * 16);
}

}  // namespace

// Sets up a white pen and a white brush. The pen width is max(1.5, s / 14): 32 px gives about
// 2.29, and 14 px gives the floor of 1.5. Unknown names return a null pixmap.
QPixmap picture(const QString& name, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPen pen(Qt::white, std::max(1.5, s / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::white);
    if (name == QLatin1String("play")) {
        triangle(p, s * .3, s * .2, s * .5, s * .6, true);
    } else if (name == QLatin1String("pause") || name == QLatin1String("pause_f")) {
        // "pause_f" draws a play triangle on a translucent dark disc, while "pause" draws two
        // vertical bars.
        if (name == QLatin1String("pause_f")) {
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawEllipse(QRectF(s * .05, s * .05, s * .9, s * .9));
            p.setBrush(Qt::white);
            triangle(p, s * .38, s * .28, s * .34, s * .44, true);
        } else {
            p.drawRect(QRectF(s * .28, s * .2, s * .14, s * .6));
            p.drawRect(QRectF(s * .58, s * .2, s * .14, s * .6));
        }
    } else if (name == QLatin1String("prev") || name == QLatin1String("next")) {
        const bool right = name == QLatin1String("next");
        // The bar sits on the side the triangle points to. For "next" the triangle spans .22 to
        // .67 and the bar starts at .7; for "prev" the bar is at .22 and the triangle spans .3 to
        // .75.
        triangle(p, right ? s * .22 : s * .3, s * .22, s * .45, s * .56, right);
        p.drawRect(right ? QRectF(s * .7, s * .22, s * .08, s * .56) : QRectF(s * .22, s * .22, s * .08, s * .56));
    } else if (name == QLatin1String("step_back") || name == QLatin1String("step_forward")) {
        const bool right = name == QLatin1String("step_forward");
        triangle(p, right ? s * .15 : s * .5, s * .25, s * .35, s * .5, right);
        // Each triangle is .35 wide and they start at .15 and .5, so they meet at .5 without
        // overlapping.
        triangle(p, right ? s * .5 : s * .15, s * .25, s * .35, s * .5, right);
    } else if (name == QLatin1String("back")) {
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(s * .6, s * .2);
        path.lineTo(s * .3, s * .5);
        path.lineTo(s * .6, s * .8);
        p.drawPath(path);
    } else if (name == QLatin1String("lock1") || name == QLatin1String("lock0")) {
        padlock(p, s, name == QLatin1String("lock1"));
    } else if (name == QLatin1String("sound_s") || name == QLatin1String("sound_x")) {
        speaker(p, s);
        p.setBrush(Qt::NoBrush);
        if (name == QLatin1String("sound_s")) {
            p.drawArc(QRectF(s * .45, s * .3, s * .25, s * .4), -60 * 16, 120 * 16);
            p.drawArc(QRectF(s * .45, s * .18, s * .4, s * .64), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(s * .62, s * .38), QPointF(s * .86, s * .62));
            p.drawLine(QPointF(s * .86, s * .38), QPointF(s * .62, s * .62));
        }
    } else if (name == QLatin1String("full") || name == QLatin1String("mini")) {
        p.setBrush(Qt::NoBrush);
        const bool out = name == QLatin1String("full");
        const double a = out ? .18 : .38, b = out ? .38 : .18;
        for (int corner = 0; corner < 4; corner++) {
            // sx, sy and cx, cy mirror the bracket from the corner it belongs to: corner 0 is
            // top-left, 1 top-right, 2 bottom-left, 3 bottom-right. For corner 3 of a 32 px "full"
            // icon, cx = cy = 32 and the knee is at (26.24, 26.24).
            const double sx = corner % 2 ? -1 : 1, sy = corner / 2 ? -1 : 1;
            const double cx = corner % 2 ? s : 0, cy = corner / 2 ? s : 0;
            // A bracket in each corner: its corner at (a, a), its arms to b;
            // pointing out for "full", in for "mini".
            const QPointF knee(cx + sx * s * a, cy + sy * s * a);
            p.drawLine(knee, QPointF(cx + sx * s * a, cy + sy * s * b));
            p.drawLine(knee, QPointF(cx + sx * s * b, cy + sy * s * a));
        }
    } else if (name == QLatin1String("size_fit") || name == QLatin1String("size_center") ||
               name == QLatin1String("size_strech")) {
        p.setBrush(Qt::NoBrush);
        // The outline stands for the screen and the filled box for the picture. For fit, the box
        // is a narrower rectangle at full height; for centre, a small box in the middle; for
        // stretch, the whole frame.
        p.drawRect(QRectF(s * .12, s * .22, s * .76, s * .56));
        p.setBrush(Qt::white);
        if (name == QLatin1String("size_fit"))
            p.drawRect(QRectF(s * .27, s * .22, s * .46, s * .56));
        else if (name == QLatin1String("size_center"))
            p.drawRect(QRectF(s * .35, s * .37, s * .3, s * .26));
        else
            p.drawRect(QRectF(s * .12, s * .22, s * .76, s * .56));
    } else if (name == QLatin1String("info") || name == QLatin1String("help")) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * .15, s * .15, s * .7, s * .7));
        // The point size is int(s * .4), which is 12 for 32 px. The letter is centred in the whole
        // square, not in the circle's rectangle.
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), int(s * .4), QFont::Bold));
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, name == QLatin1String("info") ? "i" : "?");
    } else if (name == QLatin1String("download")) {
        p.drawLine(QPointF(s * .5, s * .15), QPointF(s * .5, s * .55));
        QPolygonF head;
        head << QPointF(s * .3, s * .45) << QPointF(s * .7, s * .45) << QPointF(s * .5, s * .7);
        p.drawPolygon(head);
        p.drawLine(QPointF(s * .2, s * .82), QPointF(s * .8, s * .82));
    } else if (name == QLatin1String("more") || name == QLatin1String("less")) {
        // Three dots, or an arrow back to the first panel.
        if (name == QLatin1String("more")) {
            // The dots sit at .28, .5 and .72 of the width, each with a radius of .06 of the side.
            for (int i = 0; i < 3; i++)
                p.drawEllipse(QPointF(s * (.28 + i * .22), s * .5), s * .06, s * .06);
        } else {
            triangle(p, s * .3, s * .3, s * .35, s * .4, false);
        }
    } else if (name == QLatin1String("subtitle")) {
        // A caption box: a frame with two lines of text in its lower half.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * .12, s * .22, s * .76, s * .56), s * .08, s * .08);
        p.drawLine(QPointF(s * .26, s * .52), QPointF(s * .56, s * .52));
        p.drawLine(QPointF(s * .64, s * .52), QPointF(s * .74, s * .52));
        p.drawLine(QPointF(s * .26, s * .65), QPointF(s * .4, s * .65));
        p.drawLine(QPointF(s * .48, s * .65), QPointF(s * .74, s * .65));
    } else if (name == QLatin1String("list")) {
        for (int i = 0; i < 3; i++)
            p.drawLine(QPointF(s * .2, s * (.3 + i * .2)), QPointF(s * .8, s * (.3 + i * .2)));
    } else if (name.startsWith(QLatin1String("power_"))) {
        // A battery lying down, filled to its level; a bolt while charging.
        const QRectF body(s * .1, s * .3, s * .72, s * .4);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, s * .05, s * .05);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * .82, s * .42, s * .08, s * .16));
        // The fill is a fraction of the inner width. A "power_" name that is not listed returns a
        // null pixmap, although the frame has already been drawn.
        double fill = 0;
        if (name == QLatin1String("power_full"))
            fill = 1;
        else if (name == QLatin1String("power_8per"))
            fill = .8;
        else if (name == QLatin1String("power_half"))
            fill = .5;
        else if (name == QLatin1String("power_low"))
            fill = .25;
        else if (name == QLatin1String("power_recharge"))
            fill = .6;
        else if (name != QLatin1String("power_empty"))
            return QPixmap();
        const QRectF inner = body.adjusted(s * .06, s * .06, -s * .06, -s * .06);
        // Only the low and empty levels are red; the others keep the white brush.
        if (name == QLatin1String("power_low") || name == QLatin1String("power_empty"))
            p.setBrush(QColor(255, 80, 60));
        p.setPen(Qt::NoPen);
        // The width is the inner width times the fill, but "power_empty" gets at least .04 of the
        // side so a sliver stays visible. At 32 px the inner width is 23.04 - 3.84 = 19.2: half
        // gives 9.6 and empty gives 1.28.
        p.drawRect(QRectF(inner.x(), inner.y(), std::max(inner.width() * fill, name == QLatin1String("power_empty")
                                                                                      ? s * .04
                                                                                      : 0.0),
                          inner.height()));
        if (name == QLatin1String("power_recharge")) {
            QPolygonF bolt;
            bolt << QPointF(s * .5, s * .18) << QPointF(s * .34, s * .52) << QPointF(s * .46, s * .52)
                 << QPointF(s * .4, s * .82) << QPointF(s * .6, s * .44) << QPointF(s * .48, s * .44);
            // The pen is still NoPen, so the yellow bolt is drawn unoutlined over the fill.
            p.setBrush(QColor(255, 210, 0));
            p.drawPolygon(bolt);
        }
    } else {
        return QPixmap();
    }
    return pixmap;
}

QIcon icon(const QString& name, int size)
{
    // One icon per name and size for the whole run: Qt caches the pictures
    // it scales for a button under the icon's own key, so an icon made anew
    // for every player left a few more pictures in that cache each time.
    // Kept for the life of the process, never destroyed: pictures must not
    // outlive the application object at exit.
    static auto& made = *new QHash<QPair<QString, int>, QIcon>;
    const auto key = qMakePair(name, size);
    // A hit returns a copy of the stored QIcon, sharing its data, so a name and size is drawn only
    // once per run.
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    const QPixmap normal = picture(name, size);
    QIcon result(normal);
    // A button that does nothing now (download of a web stream, steps of a
    // live one) shows it plainly.
    QPixmap dimmed(normal.size());
    dimmed.fill(Qt::transparent);
    QPainter p(&dimmed);
    // The disabled variant is the same picture at 30% opacity. Because it is registered for
    // QIcon::Disabled, a disabled button picks it up by itself.
    p.setOpacity(0.3);
    p.drawPixmap(0, 0, normal);
    p.end();
    result.addPixmap(dimmed, QIcon::Disabled);
    made.insert(key, result);
    return result;
}

}  // namespace PlayerIcons
