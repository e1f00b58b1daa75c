// The overlay's pictures, drawn here at run time in the application's own
// simple style (white strokes on a transparent ground), under the names the
// overlay uses ("pause_f", "size_fit", "sound_s", "lock1", ...).
// GUI thread only: icons are made once per name and size and kept.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace PlayerIcons {
// A square picture of `size` pixels; a null pixmap for an unknown name.
QPixmap picture(const QString& name, int size = 32);
QIcon icon(const QString& name, int size = 32);
}  // namespace PlayerIcons
