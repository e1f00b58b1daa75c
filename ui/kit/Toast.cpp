/*
 * Builds a label over a host widget, styles it by look and places it by position. A one-shot timer
 * then deletes it, so callers never have to remove it.
 */
#include "ui/kit/Toast.h"

#include "ui/kit/AlertView.h"
#include "ui/kit/Kit.h"

#include <QLabel>
#include <QTimer>

namespace Toast {

QLabel* show(const QString& text, Position position, QWidget* host, Look look) {
    if (!host)
        host = AlertView::hostWindow();
    // With neither a given host nor an alert host window, the label would have nowhere to sit, so
    // nothing is shown and the caller gets null.
    if (!host)
        return nullptr;
    auto* label = new QLabel(text, host);
    kit::nameWidget(label, QStringLiteral("toast"), text);
    label->setFont(kit::font(16));
    label->setAlignment(Qt::AlignCenter);
    // Clicks pass through the label to whatever lies beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(
        look == Light
            ? QStringLiteral("QLabel { color: #222; background: rgba(255, 255, 255, 230); border-radius: 8px;"
                             " padding: 10px 22px; }")
            : QStringLiteral("QLabel { color: white; background: rgba(30, 30, 30, 210); border-radius: 8px;"
                             " padding: 10px 22px; }"));
    label->adjustSize();
    // For a 400-wide host and a 120-wide label, x is 140. At the bottom of a 600-high host, a
    // 40-high label gets y = 600 - 80 - 40 = 480.
    int x = (host->width() - label->width()) / 2;
    int y = 0;
    switch (position) {
    case Top: y = kEdgeDistance; break;
    case Centre: y = (host->height() - label->height()) / 2; break;
    case Bottom: y = host->height() - kEdgeDistance - label->height(); break;
    }
    label->move(x, y);
    label->show();
    label->raise();
    // The timer uses the label as its context, so the call is dropped if the label is deleted
    // earlier, for instance along with its host.
    QTimer::singleShot(kShowMs, label, &QObject::deleteLater);
    return label;
}

}  // namespace Toast
