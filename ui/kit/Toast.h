// A short text shown for a second at the top (80 points below the upper
// edge), the centre or the bottom (80 points above the lower edge) of the
// application window, horizontally centred. Main thread only.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace Toast {

enum Position { Top, Centre, Bottom };
// Dark on the light screens, light over a picture (the player's black).
enum Look { Dark, Light };

constexpr int kEdgeDistance = 80;
constexpr int kShowMs = 1000;

// Shows the text over `host` (the alert host window when null) and returns
// the label, which deletes itself after kShowMs. Null without any window.
QLabel* show(const QString& text, Position position, QWidget* host = nullptr, Look look = Dark);

}  // namespace Toast
