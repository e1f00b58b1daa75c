// Texts of the overlay that follow fixed rules: time labels, the buffering
// percentage and the decoding of subtitle lines. Pure functions.
#pragma once

#include <QByteArray>
#include <QString>

namespace OverlayText {

// "MM:SS", or "HH:MM:SS" from an hour on ("H" grows past 99 hours).
// Negative and unknown (NaN) times show as "00:00".
QString getTimeString(double seconds);

// The encoding that decoded the last subtitle line.
enum class SubtitleEncoding { None, Utf8, Gb18030 };

// Decodes one subtitle line: strict UTF-8 first (a valid UTF-8 line is never
// read as GB 18030 because an earlier line was), then GB 18030; `remembered`
// is updated to what worked. Blanks and line breaks around the text are
// trimmed. Bytes that neither decodes are replaced, never dropped silently.
QString decodeSubtitle(const QByteArray& bytes, SubtitleEncoding& remembered);

// The step seek of the arrow buttons: `percent` of the duration from
// `position`. `finished` is set when a forward step reaches the end.
double stepTarget(double position, double duration, double percent, bool forward, bool* finished);

}  // namespace OverlayText
