// Small helpers every screen uses: pictures and fonts of the application,
// view tags, and the label, button and clearing helpers of the screens.
// Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace kit {

// The family every text of the application is drawn in.
constexpr const char* kFontFamily = "WenQuanYi Micro Hei";

// The application's font at a pixel size.
QFont font(int pixelSize, bool bold = false);

// A picture of the application's resources by its file name ("icon_index.png";
// ".png" is added when the name has no extension). A null pixmap when missing.
QPixmap picture(const QString& name);

// The tag of a view (0 when none was set), the number screens tell their
// subviews apart by.
int tagOf(const QWidget* view);
void setTag(QWidget* view, int tag);
// The first descendant of view with the tag, or nullptr.
QWidget* viewWithTag(QWidget* view, int tag);

// Names a widget for tests, scripts and screen readers.
void nameWidget(QWidget* widget, const QString& objectName, const QString& accessibleName);

// A label sized to its text: clear background, the colour, centred, wrapped,
// as wide as the text needs within 2000 points (0 for no text), at (left, top).
QLabel* createLabel(const QString& text, const QFont& font, const QColor& color, int height, int left, int top,
                    QWidget* parent = nullptr);
// A flat button titled with the text, 20 points wider than the text, at (left, top).
QPushButton* createButton(const QString& text, const QFont& font, const QColor& color, int height, int left, int top,
                          QWidget* parent = nullptr);

// Empties a view for new content: a scroll area goes back to its top and its
// content to the visible size; then every child with a positive tag is
// deleted, or every child when removeAll is true. Headers and footers keep
// tags of 0 or below so they survive.
void cleanView(QWidget* view, bool removeAll);

}  // namespace kit
