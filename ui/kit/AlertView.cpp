/*
 * Builds a full-size widget, dimmed by a style sheet, that holds a fixed-width panel with the
 * title, the message and a row of buttons. A non-empty cancel title becomes button 0. show() picks
 * where the alert lives: a popup over an open popover and its window, a child of the host window,
 * or a dialog window of its own. It then watches the covered widget's resizes and moves to keep
 * the panel centred. A button or Escape calls the delegate and then dismisses the alert, which
 * hides it, drops it from the shared list of shown alerts and deletes it later.
 */
#include "ui/kit/AlertView.h"

#include "ui/kit/Kit.h"
#include "ui/kit/Popover.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPanelWidth = 300;
// Space kept around the panel in a host narrower than the panel (a popover).
constexpr int kPanelMargin = 8;

// One host for the whole process. The QPointer empties itself when the host is destroyed, and
// show() then falls back to a window of its own.
QPointer<QWidget>& hostSlot() {
    static QPointer<QWidget> host;
    return host;
}

// Guarded pointers, so an alert that has been deleted reads as null; visibleAlerts skips those and
// any already dismissed.
QList<QPointer<AlertView>>& shownAlerts() {
    static QList<QPointer<AlertView>> alerts;
    return alerts;
}

}  // namespace

AlertView::AlertView(const QString& title, const QString& message, Delegate delegate,
                     const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : QWidget(nullptr), _delegate(std::move(delegate)), _panel(new QWidget(this)) {
    setObjectName(QStringLiteral("alertView"));
    // Falls back to the message when there is no title, so the alert always has a name.
    setAccessibleName(title.isEmpty() ? message : title);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("AlertView { background: rgba(0, 0, 0, 90); }"));
    _panel->setObjectName(QStringLiteral("alertPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->setStyleSheet(QStringLiteral(
        "#alertPanel { background: #f4f4f4; border: 1px solid #9a9a9a; border-radius: 10px; }"
        "#alertPanel QPushButton { background: #ffffff; border: 1px solid #b8b8b8; border-radius: 6px;"
        " padding: 6px 14px; color: #1a5fb4; }"
        "#alertPanel QPushButton:focus { border: 2px solid #1a5fb4; }"));
    _panel->setFixedWidth(kPanelWidth);

    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(18, 16, 18, 14);
    column->setSpacing(10);
    _titleLabel = new QLabel(title, _panel);
    _titleLabel->setObjectName(QStringLiteral("alertTitle"));
    _titleLabel->setFont(kit::font(17, true));
    _titleLabel->setAlignment(Qt::AlignCenter);
    _titleLabel->setWordWrap(true);
    _titleLabel->setVisible(!title.isEmpty());
    column->addWidget(_titleLabel);
    _messageLabel = new QLabel(message, _panel);
    _messageLabel->setObjectName(QStringLiteral("alertMessage"));
    _messageLabel->setFont(kit::font(15));
    _messageLabel->setAlignment(Qt::AlignCenter);
    _messageLabel->setWordWrap(true);
    _messageLabel->setVisible(!message.isEmpty());
    column->addWidget(_messageLabel);

    // With cancel "Cancel" and others ["OK"], Cancel is index 0 and OK is index 1; with no cancel
    // title, OK is index 0.
    if (!cancelButtonTitle.isEmpty())
        _buttonTitles << cancelButtonTitle;
    _buttonTitles << otherButtonTitles;
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (int i = 0; i < _buttonTitles.size(); ++i) {
        auto* button = new QPushButton(_buttonTitles[i], _panel);
        // The "alertButtonN" names let show() find button 0 to focus.
        kit::nameWidget(button, QStringLiteral("alertButton%1").arg(i), _buttonTitles[i]);
        button->setFont(kit::font(15));
        button->setAutoDefault(true);
        // The index is captured by value, so each button reports its own position.
        connect(button, &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
        row->addWidget(button);
    }
    column->addLayout(row);
}

QString AlertView::title() const { return _titleLabel->text(); }
QString AlertView::message() const { return _messageLabel->text(); }

void AlertView::setHostWindow(QWidget* window) { hostSlot() = window; }
QWidget* AlertView::hostWindow() { return hostSlot(); }

QList<AlertView*> AlertView::visibleAlerts() {
    QList<AlertView*> out;
    for (const auto& alert : shownAlerts())
        if (alert && !alert->_dismissed)
            out << alert.data();
    return out;
}

void AlertView::show() {
    QWidget* host = hostSlot();
    // A click outside an open popover only closes it, so an alert raised
    // while one is open is a popup of its own, stacked over it: its first
    // click reaches its buttons. It still covers the whole window, as any
    // alert does, and shows the window and the popover dimmed beneath it.
    if (auto* popover = qobject_cast<Popover*>(QApplication::activePopupWidget())) {
        // Takes the host's top-level window, else the popover's parent's window, else none.
        QWidget* window = host ? host->window() : popover->parentWidget() ? popover->parentWidget()->window() : nullptr;
        if (window && window->isVisible()) {
            _covered = window;
            setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
            // Grabs the window and paints the popover onto it at its offset inside the window, so
            // the popup draws both beneath its dim layer itself.
            _backdrop = window->grab();
            QPainter painter(&_backdrop);
            painter.drawPixmap(popover->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), popover->grab());
        } else {
            // With no visible window, the alert becomes a child covering only the popover.
            _covered = popover;
            setParent(popover);
        }
    } else if (host) {
        _covered = host;
        setParent(host);
    } else {
        // With no host and no popover, the alert is a dialog titled by its title, or by its
        // message when the title is empty.
        setWindowFlags(Qt::Dialog);
        setWindowTitle(title().isEmpty() ? message() : title());
    }
    // Resizes and moves of the covered widget reach eventFilter, which places the panel again.
    if (_covered)
        _covered->installEventFilter(this);
    placeInHost();
    // Appended in showing order, so visibleAlerts lists the oldest first.
    shownAlerts() << QPointer<AlertView>(this);
    QWidget::show();
    raise();
    if (auto* first = _panel->findChild<QPushButton*>(QStringLiteral("alertButton0")))
        first->setFocus();
}

void AlertView::placeInHost() {
    if (_covered)
        _panel->setFixedWidth(std::min(kPanelWidth, _covered->width() - 2 * kPanelMargin));
    _panel->adjustSize();
    // Without a covered widget, the window is the panel plus 20 px on each side.
    const QSize area = _covered ? _covered->size() : _panel->size() + QSize(40, 40);
    // A child covers its host; a popup covers the window on the screen.
    const QPoint origin = _covered && isWindow() ? _covered->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    setGeometry(QRect(origin, area));
    // Centres the panel: an 800×600 area with a 300×150 panel puts it at (250, 225).
    _panel->move((area.width() - _panel->width()) / 2, (area.height() - _panel->height()) / 2);
}

bool AlertView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _covered && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeInHost();
    // Returns the base result, so the covered widget still receives its events.
    return QWidget::eventFilter(watched, event);
}

void AlertView::paintEvent(QPaintEvent* event) {
    // A backdrop exists only in the popup case; otherwise the style sheet's translucent background
    // does the dimming.
    if (_backdrop.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, _backdrop);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

void AlertView::mousePressEvent(QMouseEvent* event) {
    // A popup closes on a click outside itself; an alert waits for its answer.
    if (isWindow() && (windowFlags() & Qt::Popup) == Qt::Popup) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AlertView::dismissWithClickedButtonIndex(int, bool) {
    // The flag makes repeated calls harmless. The button index and the animated flag are not used.
    if (_dismissed)
        return;
    _dismissed = true;
    shownAlerts().removeAll(QPointer<AlertView>(this));
    hide();
    // Deletes later rather than at once, because this can run inside the alert's own button
    // handler.
    deleteLater();
}

void AlertView::buttonClicked(int index) {
    if (_dismissed)
        return;
    // The delegate may show another alert or dismiss this one; keep the
    // order a user expects: the answer first, then the alert goes.
    QPointer<AlertView> self(this);
    if (_delegate)
        _delegate(this, index);
    if (self)
        dismissWithClickedButtonIndex(index, true);
}

void AlertView::keyPressEvent(QKeyEvent* event) {
    // Escape presses button 0: the cancel button when there is one, else the first other button.
    // An alert with no buttons passes Escape on.
    if (event->key() == Qt::Key_Escape && !_buttonTitles.isEmpty()) {
        buttonClicked(0);
        return;
    }
    QWidget::keyPressEvent(event);
}
