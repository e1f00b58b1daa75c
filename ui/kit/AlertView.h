// An alert inside the application window: title, message, a cancel button
// and other buttons, a tag and a delegate. Showing it never blocks: the
// caller goes on and hears of the button through the delegate. While shown
// it covers the window, so the screens under it take no clicks.
// Main thread only.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class AlertView : public QWidget {
    Q_OBJECT
public:
    // Called when the user presses a button: the alert and the button's index
    // (0 the cancel button, then the others in order). The alert closes
    // itself afterwards.
    using Delegate = std::function<void(AlertView* alert, int buttonIndex)>;

    // An empty cancel title means no cancel button; the others then count from 0.
    AlertView(const QString& title, const QString& message, Delegate delegate, const QString& cancelButtonTitle,
              const QStringList& otherButtonTitles = {});

    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    QString title() const;
    QString message() const;
    QStringList buttonTitles() const { return _buttonTitles; }

    // Shows the alert over the host window (see setHostWindow), or as a
    // window of its own when there is none; while a popover is open, as a
    // popup over the window and the popover, which stays open beneath it.
    void show();
    // Closes the alert without calling the delegate; it deletes itself.
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    bool isDismissed() const { return _dismissed; }

    // The window alerts, toasts and form sheets are shown in.
    static void setHostWindow(QWidget* window);
    static QWidget* hostWindow();
    // The alerts on screen, oldest first.
    static QList<AlertView*> visibleAlerts();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buttonClicked(int index);
    void placeInHost();

    int _tag = 0;
    Delegate _delegate;
    QStringList _buttonTitles;
    QLabel* _titleLabel;
    QLabel* _messageLabel;
    QWidget* _panel;
    QPointer<QWidget> _covered;  // the host it is shown over; none for a window of its own
    QPixmap _backdrop;           // as a popup: what lay under it when it opened
    bool _dismissed = false;
};
