// Draws the application's own pictures (tab icons, glow, backgrounds, the
// window icon) into this folder. Run once after changing the drawing:
//   g++ -std=c++17 -fPIC make_artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_artwork
//   QT_QPA_PLATFORM=offscreen /tmp/make_artwork resources/images
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

// Output folder, set from the first argument before any image is saved.
static QString g_dir;

// The name passed in already includes its extension.
static void save(const QImage& image, const char* name) { image.save(g_dir + "/" + name); }

static QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

using Glyph = std::function<void(QPainter&, QColor)>;

// Glyphs draw in the 60×60 icon space and stay above y 42, where tabIcon writes the label.
static void glyphHome(QPainter& p, QColor c) {
    QPainterPath roof;
    roof.moveTo(30, 8); roof.lineTo(48, 24); roof.lineTo(12, 24); roof.closeSubpath();
    p.fillPath(roof, c);
    p.fillRect(QRectF(17, 24, 26, 14), c);
    p.fillRect(QRectF(26, 29, 8, 9), Qt::transparent);
}
static void glyphChannel(QPainter& p, QColor c) {
    // A 2×2 grid of 12 px squares with a 15 px step, at x 16 and 31 and y 9 and 24.
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k)
            p.fillRect(QRectF(16 + k * 15, 9 + r * 15, 12, 12), c);
}
static void glyphSearch(QPainter& p, QColor c) {
    p.setPen(QPen(c, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(27, 21), 10, 10);
    p.setPen(QPen(c, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(34, 28), QPointF(43, 37));
}
static void glyphLive(QPainter& p, QColor c) {
    p.setPen(QPen(c, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(13, 14, 34, 23), 4, 4);
    p.drawLine(QPointF(23, 6), QPointF(30, 14));
    p.drawLine(QPointF(37, 6), QPointF(30, 14));
    QPainterPath play;
    play.moveTo(26, 19); play.lineTo(36, 25.5); play.lineTo(26, 32); play.closeSubpath();
    p.fillPath(play, c);
}
static void glyphOffline(QPainter& p, QColor c) {
    p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(30, 7), QPointF(30, 27));
    QPainterPath head;
    head.moveTo(20, 21); head.lineTo(40, 21); head.lineTo(30, 32); head.closeSubpath();
    p.fillPath(head, c);
    p.drawLine(QPointF(15, 37), QPointF(45, 37));
}
// Eight teeth are drawn, each rotated a further 45° about (30,22), and a disc of radius 11 covers
// their inner ends. Clear composition then erases a hole of radius 4.5 back to transparency
// whatever the brush is. save and restore undo the transform and the composition mode for the
// caller.
static void glyphSet(QPainter& p, QColor c) {
    p.save();
    p.translate(30, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-3, -16, 6, 8));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 11, 11);
    p.setBrush(QColor(0, 0, 0, 0));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), 4.5, 4.5);
    p.restore();
}

// Writes two 60×60 images per tab. The plain one has grey ink on transparency; the one with the
// _select suffix has white ink over a blue rounded gradient.
static void tabIcon(const char* base, const QString& label, const Glyph& glyph) {
    for (int selected = 0; selected < 2; ++selected) {
        QImage image = canvas(60, 60);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = selected ? QColor(255, 255, 255) : QColor(172, 182, 196);
        if (selected) {
            QLinearGradient fill(0, 0, 0, 60);
            fill.setColorAt(0, QColor(54, 140, 236));
            fill.setColorAt(1, QColor(22, 92, 184));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(1, 1, 58, 58), 10, 10);
        }
        glyph(p, ink);
        // Resetting the mode here makes the label draw normally whatever mode a glyph leaves
        // behind.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(0, 42, 60, 16), Qt::AlignCenter, label);
        // Painting is finished before the image is saved.
        p.end();
        // For example, "icon_index" writes icon_index.png on the first pass and
        // icon_index_select.png on the second.
        save(image, QString("%1%2.png").arg(base, selected ? "_select" : "").toUtf8().constData());
    }
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    g_dir = argc > 1 ? argv[1] : ".";
    tabIcon("icon_index", QString::fromUtf8("首页"), glyphHome);
    tabIcon("icon_channel", QString::fromUtf8("频道"), glyphChannel);
    tabIcon("icon_search", QString::fromUtf8("搜索"), glyphSearch);
    tabIcon("icon_live", QString::fromUtf8("直播"), glyphLive);
    tabIcon("icon_offline", QString::fromUtf8("离线"), glyphOffline);
    tabIcon("icon_set", QString::fromUtf8("设置"), glyphSet);

    {   // the glow under a pressed tab
        QImage image = canvas(70, 70);
        QPainter p(&image);
        // Centred, with radius 35 reaching the canvas edge: light blue at alpha 170 in the middle,
        // fading to alpha 0 at the rim.
        QRadialGradient glow(35, 35, 35);
        glow.setColorAt(0, QColor(120, 190, 255, 170));
        glow.setColorAt(0.6, QColor(80, 160, 255, 80));
        glow.setColorAt(1, QColor(80, 160, 255, 0));
        p.fillRect(image.rect(), glow);
        p.end();
        save(image, "btn_hight_ligthed.png");
    }
    {   // the shell's tiled background: a dark slate with a faint diagonal weave
        // An opaque format suits a background with no transparency.
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(36, 41, 50));
        QPainter p(&image);
        p.setPen(QPen(QColor(44, 50, 61), 1));
        // Lines of slope 1 start every 8 px from x −64, so the lines entering from the left edge
        // also cover the lower-left half. Because 8 divides 64, the pattern lines up when the tile
        // repeats; for example, i = −8 runs from (−8,0) to (56,64).
        for (int i = -64; i < 64; i += 8)
            p.drawLine(i, 0, i + 64, 64);
        p.end();
        save(image, "login_bg_h.png");
    }
    {   // navigation bar background
        QImage image(16, 44, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient fill(0, 0, 0, 44);
        fill.setColorAt(0, QColor(70, 80, 96));
        fill.setColorAt(1, QColor(38, 44, 54));
        p.fillRect(image.rect(), fill);
        p.setPen(QColor(24, 28, 34));
        // The last pixel row, y 43, gets a darker line along the bar's bottom edge.
        p.drawLine(0, 43, 16, 43);
        p.end();
        save(image, "nav_bar_bg.png");
    }
    {   // behind the waiting spinner
        QImage image = canvas(80, 80);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(QRectF(0, 0, 80, 80), 12, 12);
        p.end();
        save(image, "loadingbg.png");
    }
    // Both sizes are drawn in a 256-unit space and scaled, so the 64 px icon is the same drawing
    // at a quarter of the size.
    for (int size : {256, 64}) {   // window and desktop icon: a play triangle in a rounded blue square
        QImage image = canvas(size, size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 256.0, size / 256.0);
        QLinearGradient fill(0, 0, 0, 256);
        fill.setColorAt(0, QColor(54, 140, 236));
        fill.setColorAt(1, QColor(18, 70, 150));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
        QPainterPath play;
        play.moveTo(100, 72); play.lineTo(188, 128); play.lineTo(100, 184); play.closeSubpath();
        p.fillPath(play, Qt::white);
        p.setPen(QPen(QColor(255, 255, 255, 150), 10));
        p.setBrush(Qt::NoBrush);
        // The arc spans 200° to 340°, the lower part of the circle around the triangle, in white
        // at alpha 150.
        p.drawArc(QRectF(44, 44, 168, 168), 200 * 16, 140 * 16);
        p.end();
        // Each size gets its own file.
        save(image, size == 256 ? "vexavideo.png" : "vexavideo_64.png");
    }
    return 0;
}
