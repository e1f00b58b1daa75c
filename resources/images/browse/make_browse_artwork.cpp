// Draws the browse screens' own pictures (placeholders, badges, marks and
// buttons) into this folder. Run once after changing the drawing:
//   g++ -std=c++17 -fPIC make_browse_artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_browse_artwork
//   QT_QPA_PLATFORM=offscreen /tmp/make_browse_artwork resources/images/browse
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Output folder, set from the first argument before any image is saved.
static QString g_dir;
static const QColor kSand(0xe9, 0xe3, 0xd9);
static const QColor kTan(0xc8, 0xb4, 0x9a);
static const QColor kOrange(0xff, 0x8c, 0x1a);

// The premultiplied ARGB format keeps antialiased edges over a transparent fill.
static QImage canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// The name is given without extension, so "no_video" becomes <dir>/no_video.png.
static void save(const QImage& image, const char* name) { image.save(g_dir + "/" + name + ".png"); }

// A rounded frame with a play triangle, centred at (cx, cy) with size s.
static void playMark(QPainter& p, double cx, double cy, double s, QColor c) {
    // Stroke width and corner radius scale with s. At s = 44 the pen is 2.75 px and the radius
    // 5.5, on a frame 44 wide and 35.2 tall.
    p.setPen(QPen(c, s / 16));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(cx - s / 2, cy - s * 0.4, s, s * 0.8), s / 8, s / 8);
    QPainterPath play;
    // The triangle runs from cx − s/7 to cx + s/4 and is s/2 tall, so it sits a little right of
    // centre.
    play.moveTo(cx - s / 7, cy - s / 4);
    play.lineTo(cx - s / 7, cy + s / 4);
    play.lineTo(cx + s / 4, cy);
    play.closeSubpath();
    p.fillPath(play, c);
}

// A vertical gradient fills the whole canvas, and a play mark of size mark is centred on it.
static QImage placeholder(int w, int h, double mark) {
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, h);
    ground.setColorAt(0, QColor(0xef, 0xe7, 0xda));
    ground.setColorAt(1, QColor(0xdd, 0xd1, 0xbe));
    p.fillRect(image.rect(), ground);
    playMark(p, w / 2.0, h / 2.0, mark, kTan);
    return image;
}

int main(int argc, char** argv) {
    // The application object must exist before fonts and painting can be used; the offscreen
    // platform lets this run without a display.
    QGuiApplication app(argc, argv);
    g_dir = argc > 1 ? argv[1] : ".";
    // The pixel sizes come from the arguments, not the file names: this image is 160×100.
    save(placeholder(160, 100, 44), "thumb_120x90");
    save(placeholder(128, 170, 44), "thumb_120x160");
    save(placeholder(675, 255, 90), "gallery_default");

    {  // corner badge of the focus pages
        QImage image = canvas(72, 72);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath corner;
        corner.moveTo(0, 0);
        corner.lineTo(72, 0);
        corner.lineTo(0, 72);
        corner.closeSubpath();
        p.fillPath(corner, QColor(0xe8, 0x40, 0x0c));
        // Moving the origin into the triangle and turning it 45° anticlockwise lays the text along
        // the diagonal. The 48×20 text box is centred on that new origin.
        p.translate(20, 22);
        p.rotate(-45);
        p.setPen(Qt::white);
        p.setFont(QFont("WenQuanYi Micro Hei", 13, QFont::Bold));
        p.drawText(QRectF(-24, -10, 48, 20), Qt::AlignCenter, QString::fromUtf8("热门"));
        save(image, "focus_hot_image");
    }
    {  // the navigation column's add button
        QImage image = canvas(96, 96);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // A 2 px dashed border surrounds a pale fill, inset by 2 px so the stroke stays inside the
        // 96×96 canvas.
        p.setPen(QPen(kTan, 2, Qt::DashLine));
        p.setBrush(QColor(0xfb, 0xf7, 0xf0));
        p.drawRoundedRect(QRectF(2, 2, 92, 92), 8, 8);
        p.setPen(QPen(kTan, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(48, 28, 48, 68);
        p.drawLine(28, 48, 68, 48);
        save(image, "navi_plus");
    }
    {  // the chooser's mark
        QImage image = canvas(28, 28);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1, 1, 26, 26));
        p.setPen(QPen(kOrange, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(7.5, 14), QPointF(12, 19), QPointF(20.5, 9)}));
        save(image, "channel_mark");
    }
    // Both buttons share one shape and differ only in fill. The half-pixel inset keeps the
    // antialiased edge inside the 120×40 canvas.
    for (auto [name, colour] : {std::pair{"bg_button", kOrange}, std::pair{"live_bg_button", QColor(0x3a, 0x7b, 0xd5)}}) {
        QImage image = canvas(120, 40);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(0.5, 0.5, 119, 39), 8, 8);
        save(image, name);
    }
    {  // the empty list
        QImage image = canvas(120, 90);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kTan, 4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(20, 8, 80, 60), 8, 8);
        // A stand drawn below the rounded screen: a base line at y 82 and a post down from the
        // frame's bottom edge at y 68.
        p.drawLine(42, 82, 78, 82);
        p.drawLine(60, 68, 60, 82);
        p.setBrush(kTan);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(48, 34), 5, 5);
        p.drawEllipse(QPointF(72, 34), 5, 5);
        p.setPen(QPen(kTan, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt takes arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // arc covers 20° to 160°, the upper part of the 28×16 ellipse.
        p.drawArc(QRectF(46, 46, 28, 16), 20 * 16, 140 * 16);
        save(image, "no_video");
    }
    {  // resume a paused download
        QImage image = canvas(44, 44);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        // Black at alpha 150 of 255 darkens whatever lies behind the circle without hiding it.
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawEllipse(QRectF(2, 2, 40, 40));
        QPainterPath play;
        play.moveTo(17, 12);
        play.lineTo(17, 32);
        play.lineTo(33, 22);
        play.closeSubpath();
        p.fillPath(play, Qt::white);
        save(image, "download_resume");
    }
    {  // delete a cell
        QImage image = canvas(28, 28);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd9, 0x36, 0x2b));
        p.drawEllipse(QRectF(1, 1, 26, 26));
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Two diagonals between (9,9) and (19,19) form a cross centred on the 28 px disc.
        p.drawLine(9, 9, 19, 19);
        p.drawLine(19, 9, 9, 19);
        save(image, "cell_delete");
    }
    return 0;
}
