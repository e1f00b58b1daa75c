#include "ui/microblog/PostLengthCounter.h"

#include "ui/kit/Kit.h"

#include <cmath>

int PostLengthCounter::textLength(const QString& text) {
    double length = 0;
    for (QChar c : text) {
        // Characters from U+0800 take three bytes in UTF-8; a surrogate
        // (half of a four-byte character) counts as the other kinds do.
        const bool threeBytes = c.unicode() >= 0x800 && !c.isSurrogate();
        length += threeBytes ? 1.0 : 0.5;
    }
    return int(std::ceil(length));
}

int PostLengthCounter::remaining(const QString& text) { return kMaxLength - textLength(text); }

PostLengthCounter::PostLengthCounter(const QString& name, QWidget* parent, QRect frame) : QLabel(parent) {
    setObjectName(name);
    setFont(kit::font(15));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setGeometry(frame);
}

int PostLengthCounter::count(const QString& text) {
    const int left = remaining(text);
    setText(QString::number(left));
    setStyleSheet(left >= 0 ? QStringLiteral("color: #505050;") : QStringLiteral("color: red;"));
    return left;
}
