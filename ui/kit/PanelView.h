// A panel holding one browse screen over the shell: the video list panel
// and the video detail panel of the application delegate. It slides in from
// the right edge and slides out again (0.5 s when animated). Its delegate
// hears of every closing once the panel is off screen. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class ViewController;
class QPropertyAnimation;

class PanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 500;
    using Delegate = std::function<void(PanelView*)>;  // popoverViewDidDismiss

    // Takes ownership of the screen.
    PanelView(ViewController* screen, QWidget* host);
    ~PanelView() override;
    void setDelegate(Delegate delegate) { _delegate = std::move(delegate); }
    ViewController* viewController() const { return _screen; }

    virtual void showAnimated(bool animated);
    // Slides out (or goes at once) and tells the delegate; nothing when
    // already closed. The panel stays alive for its owner to release.
    virtual void dismissAnimated(bool animated);
    bool isDismissed() const { return _dismissed; }
    // Hides or unhides without closing.
    void setPanelHidden(bool hidden);
    // Whether a click on the dimmed area outside the content closes the panel.
    void setClosesOnOutsideClick(bool closes) { _closesOnOutsideClick = closes; }

protected:
    // The box that holds the screen and slides; subclasses move it themselves.
    QWidget* contentView() const { return _content; }
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect shownFrame() const;
    QRect hiddenFrame() const;
    void finishDismiss();

    ViewController* _screen;
    QWidget* _content;
    Delegate _delegate;
    bool _dismissed = false;
    bool _closesOnOutsideClick = true;
    QPointer<QPropertyAnimation> _slide;
};
