/*
 * Shows a content widget centred over a translucent dark cover that fills its host window, and
 * keeps the cover sized to the host through an event filter on it. present() records the focused
 * widget, sizes and raises the cover, and focuses the content. dismiss(), also reached by Esc,
 * hides the sheet, gives focus back, emits dismissed() and schedules the sheet's deletion. The
 * _dismissed flag keeps all of this to a single run per sheet.
 */
#include "ui/kit/FormSheet.h"

#include "ui/kit/AlertView.h"

#include <QApplication>
#include <QKeyEvent>

FormSheet::FormSheet(QWidget* content, QWidget* host)
    : QWidget(host ? host : AlertView::hostWindow()), _content(content) {
    setObjectName(QStringLiteral("formSheet"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#formSheet { background: rgba(0, 0, 0, 110); }"));
    content->setParent(this);
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    hide();
}

void FormSheet::place() {
    if (QWidget* host = parentWidget())
        setGeometry(host->rect());
    // Example: a 1024 x 768 host and a 400 x 300 content put the content at (312, 234).
    _content->move((width() - _content->width()) / 2, (height() - _content->height()) / 2);
}

void FormSheet::present() {
    // Read before show() and setFocus() move the focus onto the sheet.
    _previousFocus = parentWidget() ? parentWidget()->window()->focusWidget() : QApplication::focusWidget();
    place();
    show();
    raise();
    _content->show();
    _content->setFocus();
}

void FormSheet::dismiss() {
    if (_dismissed)
        return;
    _dismissed = true;
    hide();
    // The keyboard goes back to where it was (the button that opened the
    // sheet), so Esc and Tab go on working in the screen behind.
    if (_previousFocus && _previousFocus->isVisible())
        _previousFocus->setFocus();
    Q_EMIT dismissed();
    deleteLater();
}

void FormSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FormSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}
