/*
 * Stateless helpers for the overlay's texts: time labels, decoding of subtitle lines tried as
 * strict UTF-8 and then GB 18030, and the target of a step seek with its end-of-video flag.
 */
#include "ui/player/OverlayText.h"

#include <QStringDecoder>

#include <cmath>

namespace OverlayText {

QString getTimeString(double seconds)
{
    // The negated test also catches NaN, which compares false with everything. Example: 3725.9
    // truncates to 3725, which gives 1 h, 2 min, 5 s, shown as "01:02:05".
    if (!(seconds > 0) || std::isinf(seconds))
        return QStringLiteral("00:00");
    const long long total = static_cast<long long>(seconds);
    const long long hours = total / 3600;
    const int minutes = int(total % 3600 / 60);
    const int secs = int(total % 60);
    QString text;
    if (hours > 0)
        text = QStringLiteral("%1:").arg(hours, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
}

QString decodeSubtitle(const QByteArray& bytes, SubtitleEncoding& remembered)
{
    // Stateless, so each line is decoded on its own, with no bytes carried over from the previous
    // line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        remembered = SubtitleEncoding::Utf8;
        return text.trimmed();
    }
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    // The GB 18030 decoder may be unavailable in a given Qt build; then the UTF-8 result is used.
    if (gb.isValid()) {
        QString gbText = gb.decode(bytes);
        if (!gb.hasError()) {
            remembered = SubtitleEncoding::Gb18030;
            return gbText.trimmed();
        }
    }
    // Neither decoded cleanly: the UTF-8 text with replacement characters is returned and
    // `remembered` keeps its previous value.
    return text.trimmed();
}

double stepTarget(double position, double duration, double percent, bool forward, bool* finished)
{
    if (finished)
        *finished = false;
    if (!(duration > 0))
        return position;
    // Example: duration 600 and percent 10 give a step of 60. Forward from 570 reaches 630, at or
    // past the end, so the result is 600 with `finished` set. Backward from 30 stops at 0.
    const double step = duration * percent / 100.0;
    if (!forward)
        return std::max(0.0, position - step);
    const double target = position + step;
    if (target >= duration) {
        if (finished)
            *finished = true;
        return duration;
    }
    return target;
}

}  // namespace OverlayText
