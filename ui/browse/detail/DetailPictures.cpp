/*
 * Gives the detail screen's small pictures. picture first asks the resources by name, and only
 * when they hold nothing draws a 20-pixel star: grey, with an orange or red part filled from its
 * left edge.
 */
#include "ui/browse/detail/DetailPictures.h"

#include "ui/kit/Kit.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Ten points 36 degrees apart, starting straight up, alternate between an outer radius of 0.48 and
// an inner radius of 0.2 of the size. The centre sits half a pixel low.
QPainterPath starPath(double size) {
    QPainterPath path;
    const QPointF centre(size / 2, size / 2 + 0.5);
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0 ? 0.48 : 0.2) * size;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        i == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// A star, filled over `filled` of its width (0, 0.5 or 1).
QPixmap star(double filled, QColor colour) {
    const int size = 20;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = starPath(size);
    p.fillPath(path, QColor(0xdd, 0xd3, 0xc6));
    // The clip keeps the coloured fill to the left part: at 0.5 on 20 pixels, only the left 10
    // pixels are coloured.
    if (filled > 0) {
        p.save();
        p.setClipRect(QRectF(0, 0, size * filled, size));
        p.fillPath(path, colour);
        p.restore();
    }
    return pixmap;
}

}  // namespace

namespace DetailPictures {

QPixmap picture(const QString& name) {
    const QPixmap stored = kit::picture(name);
    if (!stored.isNull())
        return stored;
    const QColor orange(0xe8, 0x8a, 0x1f);
    if (name == QLatin1String("1_score"))
        return star(1, orange);
    if (name == QLatin1String("0_5_score"))
        return star(0.5, orange);
    if (name == QLatin1String("0_score"))
        return star(0, orange);
    if (name == QLatin1String("live_hot_star"))
        return star(1, QColor(0xd9, 0x3b, 0x2b));
    // The favourite mark is the unfilled star.
    if (name == QLatin1String("icon_fav"))
        return star(0, orange);
    // A name the resources lack and no branch above matches gives the null pixmap.
    return stored;
}

}  // namespace DetailPictures
