/*
 * Keeps the slider's integer value in tenths of a second (kScale) and converts at every boundary.
 * setPosition and setMaximumSeconds take seconds from the player, secondsAt maps a pointer x
 * across the full width to seconds, and the mouse and wheel handlers move the thumb and emit
 * seekRequested. A press sets _touching, which blocks setPosition until release, so while held the
 * thumb follows only the pointer; the release emits the value of the last move.
 */
#include "ui/player/CustomSlider.h"

#include "ui/player/OverlayText.h"

#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// A wheel notch seeks this far.
constexpr double WHEEL_STEP_SECONDS = 10;
}  // namespace

CustomSlider::CustomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setMouseTracking(true);
    // The range stays 0 to 0 until a duration is set; press and wheel ignore input while the
    // maximum is 0.
    setRange(0, 0);
    setFocusPolicy(Qt::NoFocus);
}

void CustomSlider::setPosition(double seconds)
{
    if (_touching || !std::isfinite(seconds))
        return;
    // E.g. 12.34 s becomes value 123; negative seconds become 0.
    setValue(int(std::lround(std::max(0.0, seconds) * kScale)));
}

void CustomSlider::setMaximumSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // A non-finite or negative duration gives maximum 0, which disables seeking.
    setMaximum(int(std::lround(seconds * kScale)));
}

double CustomSlider::secondsAt(int x) const
{
    if (width() <= 0)
        return 0;
    // A pointer dragged past either edge clamps to the ends; e.g. x 150 on a 300 px bar with a 600
    // s maximum gives 300 s.
    const double fraction = std::clamp(double(x) / width(), 0.0, 1.0);
    return maximumSeconds() * fraction;
}

void CustomSlider::mousePressEvent(QMouseEvent* event)
{
    // Only the left button seeks; an ignored event goes on to the parent.
    if (event->button() != Qt::LeftButton || maximum() <= 0) {
        event->ignore();
        return;
    }
    _touching = true;
    setValue(int(std::lround(secondsAt(event->position().toPoint().x()) * kScale)));
    event->accept();
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    if (_touching)
        setValue(int(std::lround(secondsAt(x) * kScale)));
    // The tip shows the time under the pointer whether or not it is dragging, 44 px above the
    // bar's top edge.
    if (maximum() > 0)
        // Above the bar: the bar runs along the foot of the window, and a
        // tip under the pointer would hang below it.
        QToolTip::showText(mapToGlobal(QPoint(x, 0)) - QPoint(0, 44), OverlayText::getTimeString(secondsAt(x)), this);
    event->accept();
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_touching) {
        event->ignore();
        return;
    }
    _touching = false;
    emit seekRequested(seconds());
    event->accept();
}

void CustomSlider::leaveEvent(QEvent* event)
{
    QToolTip::hideText();
    QSlider::leaveEvent(event);
}

void CustomSlider::hideEvent(QHideEvent* event)
{
    QToolTip::hideText();
    QSlider::hideEvent(event);
}

void CustomSlider::wheelEvent(QWheelEvent* event)
{
    if (maximum() <= 0) {
        event->ignore();
        return;
    }
    // 120 delta units per notch: 240 gives two notches, +20 s; a touchpad delta under 120 gives 0
    // and is swallowed without seeking.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->accept();
        return;
    }
    const double target = std::clamp(seconds() + notches * WHEEL_STEP_SECONDS, 0.0, maximumSeconds());
    setValue(int(std::lround(target * kScale)));
    // Unlike a drag, the wheel seeks at once.
    emit seekRequested(target);
    event->accept();
}
