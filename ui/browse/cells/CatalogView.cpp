/*
 * Builds a filter bar with one horizontally scrolling row per filter dimension that ChannelFilter
 * lists for the channel type. Each row is a strip of buttons, one per value. Selection is kept in
 * a dynamic property on each button and shown through its style sheet. setChannelType first
 * selects each row's first value. A click goes to handleButton, which finds the row, moves the
 * selection and resets the other rows to their first value, except for channel 12. The chosen
 * value is then reported to the live-type handler for channel 9, or to the filter handler
 * otherwise.
 */
#include "ui/browse/cells/CatalogView.h"

#include "ui/kit/Kit.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kButtonHeight = 40;
constexpr int kButtonTop = 5;
constexpr int kButtonSpacing = 5;
const char* kSelectedProperty = "catalogSelected";

constexpr int kArrowWidth = 30;

// A filter row: scrolls sideways with the wheel too, since 25 genres overflow.
// While values lie beyond an edge, that edge fades out under an arrow that
// scrolls the row on a click, so a row never just ends in a cut-off value.
class FilterRow : public QScrollArea {
public:
    // Both scroll bars are hidden, so movement comes only from the wheel and the arrows. The
    // arrows are children of the area itself, not of the strip, so they stay fixed at the edges.
    explicit FilterRow(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        viewport()->setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
        _back = makeArrow(QStringLiteral("‹"), QStringLiteral("向左"), -1);
        _forward = makeArrow(QStringLiteral("›"), QStringLiteral("向右"), 1);
        // Watching both value and range changes keeps the arrows right after a scroll and after
        // the strip or viewport changes size.
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &FilterRow::showArrows);
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &FilterRow::showArrows);
    }

    QToolButton* backArrow() const { return _back; }
    QToolButton* forwardArrow() const { return _forward; }

protected:
    // A horizontal wheel delta is preferred, and a vertical one is used when there is none. Half
    // the delta is scrolled, so a common 120-unit notch moves 60 px. A row with nothing to scroll
    // ignores the event, leaving it for the parent.
    void wheelEvent(QWheelEvent* event) override {
        const int delta = event->angleDelta().x() ? event->angleDelta().x() : event->angleDelta().y();
        QScrollBar* bar = horizontalScrollBar();
        if (bar->maximum() == 0) {
            event->ignore();
            return;
        }
        bar->setValue(bar->value() - delta / 2);
        event->accept();
    }

    // The arrows are pinned to the left and right edges at full row height on every resize.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        _back->setGeometry(0, 0, kArrowWidth, height());
        _forward->setGeometry(width() - kArrowWidth, 0, kArrowWidth, height());
        styleArrows();
        showArrows();
    }

    void changeEvent(QEvent* event) override {
        QScrollArea::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            styleArrows();
    }

private:
    // A click scrolls by the viewport width minus three arrow widths, never less than one arrow
    // width. For a 900 px viewport, that is 810 px per click. The scroll bar clamps the result to
    // its range.
    QToolButton* makeArrow(const QString& glyph, const QString& name, int direction) {
        auto* arrow = new QToolButton(this);
        kit::nameWidget(arrow, direction < 0 ? QStringLiteral("catalogBack") : QStringLiteral("catalogForward"), name);
        arrow->setText(glyph);
        arrow->setFont(kit::font(24, true));
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setCursor(Qt::PointingHandCursor);
        arrow->hide();
        connect(arrow, &QToolButton::clicked, this, [this, direction] {
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() + direction * std::max(kArrowWidth, viewport()->width() - 3 * kArrowWidth));
        });
        return arrow;
    }

    // The fade runs into the ground the bar is drawn on. Set when that may
    // have changed, not on every step of a scroll: a style sheet is costly.
    void styleArrows() {
        const QColor ground = palette().color(QPalette::Window);
        // The gradient is transparent at the inner side and solid ground from 55% on toward the
        // row's edge. For the forward arrow (toRight), x runs 0 to 1, so the solid part sits at
        // the right edge.
        auto style = [&](bool toRight) {
            QColor clear = ground;
            clear.setAlpha(0);
            return QStringLiteral("QToolButton { color: #5a3a1e; border: none; background: qlineargradient(x1:%1, y1:0, "
                                  "x2:%2, y2:0, stop:0 %3, stop:0.55 %4); }"
                                  "QToolButton:hover { color: #e8740c; }")
                .arg(toRight ? 0 : 1)
                .arg(toRight ? 1 : 0)
                .arg(clear.name(QColor::HexArgb), ground.name(QColor::HexArgb));
        };
        const QString back = style(false);
        if (_back->styleSheet() != back) {
            _back->setStyleSheet(back);
            _forward->setStyleSheet(style(true));
        }
    }

    // Back shows once the row has scrolled from its start, and forward while more lies ahead.
    // Raising keeps both above the scrolled strip.
    void showArrows() {
        QScrollBar* bar = horizontalScrollBar();
        _back->setVisible(bar->value() > bar->minimum());
        _forward->setVisible(bar->value() < bar->maximum());
        _back->raise();
        _forward->raise();
    }

    QToolButton* _back;
    QToolButton* _forward;
};

}  // namespace

CatalogView::CatalogView(QWidget* parent) : QWidget(parent) {
    kit::nameWidget(this, QStringLiteral("catalogView"), QStringLiteral("筛选"));
}

// The old rows are hidden and deleted later, so a click being handled in one of them can still
// return safely.
void CatalogView::setChannelType(int channelType) {
    _channelType = channelType;
    show();
    for (QScrollArea* row : _rows) {
        row->hide();
        row->deleteLater();
    }
    _rows.clear();

    const std::vector<std::string> dimensions = ChannelFilter::getFilterType(channelType);
    // The tag records the bar's full height: kRowHeight times the number of dimensions, and 0 when
    // there are none.
    kit::setTag(this, kRowHeight * static_cast<int>(dimensions.size()));
    QFont buttonFont = kit::font(18);
    // Channel 9 uses its own selected background and starts its buttons at 0 instead of a 10 px
    // inset.
    const QString selectedPicture = channelType == 9 ? QStringLiteral("live_bg_button") : QStringLiteral("bg_button");
    for (size_t i = 0; i < dimensions.size(); ++i) {
        auto* row = new FilterRow(this);
        kit::setTag(row, static_cast<int>(i));
        row->setObjectName(QStringLiteral("catalogRow%1").arg(i));
        auto* strip = new QWidget;
        int left = channelType == 9 ? 0 : 10;
        const auto values = ChannelFilter::getChannelFilter(channelType, dimensions[i]);
        for (size_t v = 0; v < values.size(); ++v) {
            const QString name = QString::fromStdString(values[v]->getFilterName());
            auto* button = new QPushButton(name, strip);
            kit::nameWidget(button, QStringLiteral("catalogButton_%1_%2").arg(i).arg(v), name);
            kit::setTag(button, static_cast<int>(v));
            button->setFont(buttonFont);
            button->setCursor(Qt::PointingHandCursor);
            button->setFocusPolicy(Qt::TabFocus);
            // Each button is its text's width plus 20 px. For example, widths 60 and 80 with a 10
            // px inset place the buttons at 10 and 75, and left ends at 160.
            const int width = QFontMetrics(buttonFont).horizontalAdvance(name) + 20;
            button->setGeometry(left, kButtonTop, width, kButtonHeight);
            button->setProperty("selectedPicture", selectedPicture);
            left += width + kButtonSpacing;
            // Each row starts with its first value selected.
            select(button, v == 0);
            connect(button, &QPushButton::clicked, this, [this, button] { handleButton(button); });
        }
        // The last value keeps as much room to the row's end as the first
        // has to its start.
        strip->resize(left - kButtonSpacing + (channelType == 9 ? 0 : 10), kRowHeight);
        row->setWidget(strip);
        strip->setAutoFillBackground(false);  // setWidget turns it on
        // Before the bar has a width, rows start at 900 px. resizeEvent later matches them to the
        // bar.
        row->setGeometry(0, kRowHeight * static_cast<int>(i), width() > 0 ? width() : 900, kRowHeight);
        row->show();
        _rows.append(row);
    }
    // Only the height changes here; the bar keeps its current width.
    resize(width(), kRowHeight * static_cast<int>(dimensions.size()));
}

void CatalogView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rows span the bar, however its holder sizes it.
    for (QScrollArea* row : _rows)
        row->resize(width(), kRowHeight);
}

// Buttons come back in the strip's child order, which is their creation order, so list indexes
// match the tags set in setChannelType. An invalid row gives an empty list.
QList<QPushButton*> CatalogView::buttons(int row) const {
    QList<QPushButton*> list;
    if (row < 0 || row >= _rows.size() || !_rows[row]->widget())
        return list;
    for (QObject* child : _rows[row]->widget()->children())
        if (auto* button = qobject_cast<QPushButton*>(child))
            list.append(button);
    return list;
}

// Returns -1 when the row is invalid or no button in it is selected.
int CatalogView::selectedIndex(int row) const {
    const QList<QPushButton*> list = buttons(row);
    for (int i = 0; i < list.size(); ++i)
        if (list[i]->property(kSelectedProperty).toBool())
            return i;
    return -1;
}

// Selection lives in the dynamic property, with a matching accessible description. The style sheet
// shows selected buttons with the stored background image, and the rest as plain text with a hover
// colour.
void CatalogView::select(QPushButton* button, bool selected) {
    button->setProperty(kSelectedProperty, selected);
    button->setAccessibleDescription(selected ? QStringLiteral("已选") : QString());
    if (selected) {
        const QString picture = button->property("selectedPicture").toString();
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-image: url(:/images/%1.png) 0 0 0 0 stretch stretch; }")
                                  .arg(picture));
    } else {
        button->setStyleSheet(QStringLiteral("QPushButton { color: #5a3a1e; border: none; background: transparent; }"
                                             "QPushButton:hover { color: #e8740c; }"));
    }
}

void CatalogView::handleButton(QPushButton* button) {
    int row = -1;
    // The row is found by searching every row's buttons. A button no longer in any row ends the
    // call.
    for (int r = 0; r < _rows.size(); ++r)
        if (buttons(r).contains(button))
            row = r;
    if (row < 0)
        return;
    for (QPushButton* other : buttons(row))
        select(other, false);
    // For every channel except 12, choosing a value resets every other row to its first value.
    // Channel 12 keeps the other rows' choices.
    if (_channelType != 12) {
        for (int r = 0; r < _rows.size(); ++r) {
            if (r == row)
                continue;
            const QList<QPushButton*> list = buttons(r);
            for (int i = 0; i < list.size(); ++i)
                select(list[i], i == 0);
        }
    }
    select(button, true);
    // The values are read again from ChannelFilter, so a row or tag outside the current lists ends
    // here without any callback.
    const std::vector<std::string> dimensions = ChannelFilter::getFilterType(_channelType);
    if (row >= static_cast<int>(dimensions.size()))
        return;
    const auto values = ChannelFilter::getChannelFilter(_channelType, dimensions[row]);
    const int index = kit::tagOf(button);
    if (index < 0 || index >= static_cast<int>(values.size()))
        return;
    // For channel 9, the value's para value is parsed with atoi, so non-digits give 0. It goes to
    // the live-type handler, and the filter handler is not called.
    if (_channelType == 9 && _liveTypeHandler) {
        _liveTypeHandler(9, std::atoi(values[index]->getParaValue().c_str()));
        return;
    }
    if (_filterHandler)
        _filterHandler(values[index]);
}
