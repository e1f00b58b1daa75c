/*
 * Builds and drives one programme row of the live screen. The constructor creates every label and
 * the reminder button once. `showLiveVideo` fills the texts, reads the reminder state from the
 * database, and calls `layoutRow`. Using the direction set beforehand, `layoutRow` shows either
 * the left set (second time label, name, reminder button) or the right set (time, name, state
 * badge, arrow), and decides whether the row is tappable. Clicks and Enter/Space on a tappable row
 * go through `tapped`, which defers the call to `LiveViewController`; the reminder button forwards
 * to the same screen. Hover and focus only add a painted highlight.
 */
#include "ui/browse/live/LeftLiveCellView.h"

#include "app/store/DatabaseHelper.h"
#include "ui/browse/live/LiveCalendar.h"
#include "ui/browse/live/LiveReminder.h"
#include "ui/browse/live/LiveViewController.h"
#include "ui/kit/Kit.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// Badge colour for a `liveStats` value. It uses the same cases as `stateText` (2, 0, anything
// else), so a badge's text and colour always agree.
QString stateColour(int liveStats) {
    switch (liveStats) {
    case 2: return QStringLiteral("#8b5a2b");
    case 0: return QStringLiteral("#e8740c");
    default: return QStringLiteral("#9a9a9a");
    }
}

// Labels let mouse events through, so a click anywhere on the row reaches the row's own
// `mouseReleaseEvent`.
QLabel* rowLabel(const QString& name, int size, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(kit::font(size, bold));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A title as wide as the row allows, on a second line when one is not
// enough (the row is high enough for two); only what does not fit in two is
// cut with an ellipsis.
QString inTwoLines(const QString& text, const QFontMetrics& metrics, int width) {
    // A title that fits the width is kept on one line, unchanged.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // `cut` grows to the longest prefix that still fits. For example, if 5 of 8 characters fit,
    // the loop stops when `left(6)` is too wide, leaving `cut` at 5. It never drops below 1, even
    // when the first character alone is too wide.
    int cut = 1;
    while (cut < text.size() && metrics.horizontalAdvance(text.left(cut + 1)) <= width)
        ++cut;
    // The remainder goes on a second line, cut with an ellipsis to the same width: in the example
    // above, the last 3 characters.
    return text.left(cut) + QLatin1Char('\n') + metrics.elidedText(text.mid(cut), Qt::ElideRight, width);
}

}  // namespace

LeftLiveCellView::LeftLiveCellView(QWidget* parent) : QWidget(parent) {
    kit::setTag(this, kTag);
    setObjectName(QStringLiteral("liveCell"));
    _timeLabel = rowLabel(QStringLiteral("timeLabel"), 16, true, this);
    _time2Label = rowLabel(QStringLiteral("time2Label"), 16, true, this);
    _nameLabel = rowLabel(QStringLiteral("nameLabel"), 17, false, this);
    _infoLabel = rowLabel(QStringLiteral("infoLabel"), 15, true, this);
    _infoLabel->setAlignment(Qt::AlignCenter);
    _rightImageView = rowLabel(QStringLiteral("rightImageView"), 22, true, this);
    _rightImageView->setAlignment(Qt::AlignCenter);
    _bottomImageView = new QWidget(this);
    _bottomImageView->setObjectName(QStringLiteral("bottomImageView"));
    _bottomImageView->setStyleSheet(QStringLiteral("background: #e6dccd;"));
    _notifyButton = new QPushButton(this);
    kit::nameWidget(_notifyButton, QStringLiteral("notifyButton"), QStringLiteral("预约提醒"));
    _notifyButton->setFont(kit::font(15));
    _notifyButton->setCursor(Qt::PointingHandCursor);
    _notifyButton->setFocusPolicy(Qt::StrongFocus);
    connect(_notifyButton, &QPushButton::clicked, this, &LeftLiveCellView::notifyButtonClicked);
    // Gives the button its unselected text, accessible name and style before any programme is
    // shown.
    setReminderSelected(false);
}

// Any value other than 2 and 0 gets the third text. This includes 1, which `layoutRow` uses when
// the row has no programme.
QString LeftLiveCellView::stateText(int liveStats) {
    switch (liveStats) {
    case 2: return QStringLiteral("即将开始");
    case 0: return QStringLiteral("进行中");
    default: return QStringLiteral("已结束");
    }
}

void LeftLiveCellView::showLiveVideo(const LiveVideoPtr& liveVideo) {
    // The pointer is stored even when null. With no programme, nothing else changes and the labels
    // keep their earlier texts.
    _liveVideo = liveVideo;
    if (!liveVideo)
        return;
    const QString title = QString::fromStdString(textOrEmpty(liveVideo->title));
    const QString time =
        QStringLiteral("%1 - %2").arg(LiveCalendar::clockText(liveVideo->startLiveTime), LiveCalendar::clockText(liveVideo->endLiveTime));
    _timeLabel->setText(time);
    _time2Label->setText(time);
    std::optional<LiveReminder::Key> key = LiveReminder::keyOf(*liveVideo);
    // Without a reminder key, the row shows as not reminded and the button stays disabled; the
    // database is only queried when a key exists.
    setReminderSelected(key && DatabaseHelper().checkLiveStateById(key->id));
    _notifyButton->setEnabled(key.has_value());
    // Must run before the name is set: `inTwoLines` measures against the name label's width, which
    // `layoutRow` sets (170 on the left, 200 on the right).
    layoutRow();
    _nameLabel->setText(inTwoLines(title, _nameLabel->fontMetrics(), _nameLabel->width()));
    // The tooltip keeps the full title, since the label may show it cut.
    _nameLabel->setToolTip(title);
    // Only right rows show a state, so only they add the state text to the accessible name.
    setAccessibleName(title + QLatin1Char(' ') + time +
                      (_liveCellDirection == kRightDirection ? QLatin1Char(' ') + stateText(liveVideo->liveStats)
                                                             : QString()));
}

void LeftLiveCellView::layoutRow() {
    const bool left = _liveCellDirection == kLeftDirection;
    const int width = left ? kLeftWidth : kRightWidth;
    resize(width, kHeight);
    // A 1-point separator along the bottom edge, inset 10 points on each side.
    _bottomImageView->setGeometry(10, kHeight - 1, width - 20, 1);
    _timeLabel->setGeometry(12, 0, 116, kHeight - 1);
    _time2Label->setGeometry(12, 0, 116, kHeight - 1);
    const QString timeStyle = QStringLiteral("color: #e8740c; background: transparent;");
    _timeLabel->setStyleSheet(timeStyle);
    _time2Label->setStyleSheet(timeStyle);
    _nameLabel->setStyleSheet(QStringLiteral("color: #3b2f25; background: transparent;"));
    if (left) {
        // The row itself takes no clicks: the reminder is its only control.
        _timeLabel->hide();
        _time2Label->show();
        _infoLabel->hide();
        _rightImageView->hide();
        _notifyButton->show();
        _nameLabel->setGeometry(134, 0, 170, kHeight - 1);
        _notifyButton->setGeometry(width - 90, 14, 80, 34);
        // Left rows never react to clicks or take focus; only their button does.
        _tappable = false;
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    } else {
        _time2Label->hide();
        _timeLabel->show();
        _notifyButton->hide();
        _infoLabel->show();
        _rightImageView->show();
        // The name sits 20 points right of the time block.
        _nameLabel->setGeometry(148, 0, 200, kHeight - 1);
        _infoLabel->setGeometry(352, 17, 74, 30);
        _rightImageView->setGeometry(428, 0, 24, kHeight - 1);
        // With no programme, 1 is used: the default text and grey badge, and the row is not
        // tappable.
        const int stats = _liveVideo ? _liveVideo->liveStats : 1;
        _infoLabel->setText(stateText(stats));
        _infoLabel->setStyleSheet(
            QStringLiteral("color: white; background: %1; border-radius: 6px;").arg(stateColour(stats)));
        // Only states 2 and 0 make a right row tappable. The arrow, the focus policy and the
        // cursor all follow this, so keyboard focus reaches only rows that react.
        _tappable = stats == 2 || stats == 0;
        _rightImageView->setText(_tappable ? QStringLiteral("›") : QString());
        _rightImageView->setStyleSheet(QStringLiteral("color: #c8b49a; background: transparent;"));
        setFocusPolicy(_tappable ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(_tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void LeftLiveCellView::setReminderSelected(bool selected) {
    _reminderSelected = selected;
    _notifyButton->setText(selected ? QStringLiteral("已预约") : QStringLiteral("预约"));
    _notifyButton->setAccessibleName(selected ? QStringLiteral("取消提醒") : QStringLiteral("预约提醒"));
    _notifyButton->setAccessibleDescription(selected ? QStringLiteral("已选") : QString());
    _notifyButton->setStyleSheet(
        selected ? QStringLiteral("QPushButton { color: white; background: #e8740c; border: 1px solid #e8740c; border-radius: 17px; }"
                                  "QPushButton:focus { border: 2px solid #8b5a2b; }"
                                  "QPushButton:disabled { background: #f0b47a; border-color: #f0b47a; }")
                 : QStringLiteral("QPushButton { color: #e8740c; background: white; border: 1px solid #e8740c; border-radius: 17px; }"
                                  "QPushButton:hover, QPushButton:focus { background: #fdebd9; }"
                                  "QPushButton:disabled { color: #c8b49a; border-color: #d8ccbc; }"));
}

void LeftLiveCellView::setReminderPending(bool pending) {
    // Keeps the same rule as `showLiveVideo`: the button is enabled only once no answer is pending
    // and the programme has a reminder key.
    _notifyButton->setEnabled(!pending && _liveVideo && LiveReminder::keyOf(*_liveVideo));
}

void LeftLiveCellView::notifyButtonClicked() {
    // The row passes itself, so the screen knows which programme and which button to update. If
    // the screen has been destroyed, the `QPointer` is null and nothing happens.
    if (_parentViewController)
        _parentViewController->notifyButtonClicked(this);
}

void LeftLiveCellView::tapped() {
    if (!_tappable || !_parentViewController)
        return;
    // The screen and programme are copied into the lambda, so the deferred call does not depend on
    // this row still existing or showing the same programme. Using the screen as the timer's
    // context also drops the call if the screen is destroyed first.
    QPointer<LiveViewController> screen = _parentViewController;
    LiveVideoPtr programme = _liveVideo;
    // Handled on the next turn of the loop, after the click has ended.
    QTimer::singleShot(0, screen.data(), [screen, programme] {
        if (screen)
            screen->liveVideoTapped(programme);
    });
}

void LeftLiveCellView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the row counts, so pressing and dragging off the row does
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _tappable) {
        tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void LeftLiveCellView::keyPressEvent(QKeyEvent* event) {
    if (_tappable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LeftLiveCellView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The highlight is drawn only on tappable rows, and only while they are hovered or focused.
    if (!(_hovered || hasFocus()) || !_tappable)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus adds an outline on top of the fill; hover alone gets the fill without a pen.
    painter.setPen(hasFocus() ? QPen(QColor(0xe8, 0x74, 0x0c), 1.5) : Qt::NoPen);
    painter.setBrush(QColor(0xf6, 0xe9, 0xd8));
    // The bottom inset of 3 keeps the separator at `kHeight - 1` visible under the highlight.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -3), 6, 6);
}

void LeftLiveCellView::enterEvent(QEnterEvent* event) {
    // `update()` repaints so the hover highlight appears or disappears at once.
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void LeftLiveCellView::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}
