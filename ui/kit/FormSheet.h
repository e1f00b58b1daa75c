// A modal panel inside the application window: the window behind is dimmed
// and takes no input until the sheet closes (its close(), Esc, or the
// content asking to close). Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class FormSheet : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of content, shown at its own size in the centre.
    explicit FormSheet(QWidget* content, QWidget* host = nullptr);
    void present();
    void dismiss();
    QWidget* content() const { return _content; }

Q_SIGNALS:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* _content;
    QPointer<QWidget> _previousFocus;
    bool _dismissed = false;
};
