// The progress slider: seconds as its value, a time tip while the mouse is
// over it, a click seeks to the clicked place, the wheel steps, and
// `touching` keeps the regular position updates from moving the thumb while
// the user holds it. GUI thread only.
#pragma once

#include <QSlider>

class CustomSlider : public QSlider {
    Q_OBJECT
public:
    explicit CustomSlider(QWidget* parent = nullptr);

    bool touching() const { return _touching; }
    // Seconds; ignored while touching.
    void setPosition(double seconds);
    void setMaximumSeconds(double seconds);
    double maximumSeconds() const { return maximum() / double(kScale); }
    double seconds() const { return value() / double(kScale); }
    // The seconds at x (widget coordinates).
    double secondsAt(int x) const;

signals:
    // The user chose a place: on release after a drag, a click, or the wheel.
    void seekRequested(double seconds);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The time tip belongs to the pointer over the bar: it goes when the
    // pointer leaves or the bar hides under it (help, auto-hide).
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kScale = 10;  // units per second
    bool _touching = false;
};
