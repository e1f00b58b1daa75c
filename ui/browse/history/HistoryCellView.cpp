/*
 * Fills and drives one row of a history list. showVideo reads the channel type and edit flag, so
 * the list sets both before calling it. The row's button, a click or a key press then routes to
 * handleCellTap or deleteButtonClicked. A search-history row hands its full title to the opener's
 * searchFor. In edit mode the button deletes the stored entries for that title and asks the owning
 * list to rebuild, which deletes this row later. In the play history outside edit mode, the button
 * closes the popover and opens the video's detail screen. Both parent pointers are guarded, so a
 * list or opener already gone is skipped.
 */
#include "ui/browse/history/HistoryCellView.h"

#include "app/content/Utility.h"
#include "app/store/DatabaseHelper.h"
#include "ui/browse/history/HistoryOpener.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/ViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {
const QColor kTitleColour(51, 51, 51);
const QColor kDetailColour(130, 130, 130);
}  // namespace

// strtoll skips leading whitespace and stops at the first non-digit, so "125000ms" gives 125000. A
// Text that tests false gives 0, as does text with no leading digits.
long long HistoryCellView::leadingNumber(const Text& text) {
    if (!text)
        return 0;
    const char* start = text->c_str();
    char* end = nullptr;
    // strtoll sets errno only on failure, so a stale ERANGE left by an earlier call would
    // otherwise turn a good value into 0.
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    return (end == start || errno == ERANGE) ? 0 : value;
}

QString HistoryCellView::playedPercentText(int playPosition, const Text& duration) {
    // A position of -1 is the watched-to-the-end case, whatever the duration says.
    if (playPosition == -1)
        return QStringLiteral("100%");
    const long long total = leadingNumber(duration);
    if (total <= 0)
        return QString();
    // The product is taken in long long so position × 100 cannot overflow int. For example, 30000
    // over "120000" gives 25, while 400 over 120000 gives 0 by integer division and is raised to 1
    // below.
    long long percent = static_cast<long long>(playPosition) * 100 / total;
    if (percent == 0 && playPosition > 0)
        percent = 1;
    // A position past the duration, such as 150000 of 120000 (125), shows 100. A negative position
    // other than -1 shows 0.
    percent = std::clamp(percent, 0LL, 100LL);
    return QStringLiteral("%1%").arg(percent);
}

HistoryCellView::HistoryCellView(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    _videoTitle = kit::createLabel(QString(), kit::font(15), kTitleColour, 22, 10, 6, this);
    _videoTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _videoTitle->setWordWrap(false);
    // The 220 px width is also the elide width in showVideo, so the ellipsis lands at the label's
    // right edge.
    _videoTitle->setGeometry(10, 5, 220, 22);
    _videoTime = kit::createLabel(QString(), kit::font(12), kDetailColour, 18, 10, 30, this);
    _videoTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _videoTime->setGeometry(10, 30, 100, 18);
    _playedPercents = kit::createLabel(QString(), kit::font(12), kDetailColour, 18, 120, 30, this);
    _playedPercents->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _playedPercents->setGeometry(120, 30, 100, 18);
    _deletebutton = new QPushButton(this);
    // The button ends 10 px from the row's right edge (kWidth − 46 + 36). It stays hidden until
    // showVideo decides which role it plays.
    _deletebutton->setGeometry(kWidth - 46, 10, 36, 36);
    _deletebutton->setFlat(true);
    _deletebutton->setFont(kit::font(18, true));
    _deletebutton->hide();
    connect(_deletebutton, &QPushButton::clicked, this, &HistoryCellView::deleteButtonClicked);
}

void HistoryCellView::showVideo(const VideoPtr& video) {
    _video = video;
    if (!video)
        return;
    const QString title = QString::fromStdString(video->title.value_or(""));
    _videoTitle->setText(fontMetrics().elidedText(title, Qt::ElideRight, 220));
    _videoTitle->setToolTip(title);
    // The label holds the elided text, so the full title is kept in a property. titleText reads
    // that property, so a search uses the whole query.
    _videoTitle->setProperty("fullText", title);
    const QString percent = playedPercentText(video->playPosition, video->duration);
    _playedPercents->setText(percent);
    const long long ms = leadingNumber(video->duration);
    // The duration is taken as milliseconds and cut to whole seconds before formatting; 125400
    // becomes 125.
    _videoTime->setText(QString::fromStdString(Utility::getTimeDurationString(static_cast<double>(ms / 1000))));
    if (_channelType == SearchHistoryViewController::kPlayHistory) {
        _videoTime->show();
        _playedPercents->setVisible(!percent.isEmpty());
        // In the play history the button is always shown: as a play mark it opens the video, and
        // as a cross in edit mode it deletes.
        _deletebutton->setText(_isEdit ? QStringLiteral("✕") : QStringLiteral("▶"));
        kit::nameWidget(_deletebutton, QStringLiteral("historyRowButton"),
                        _isEdit ? QStringLiteral("删除") : QStringLiteral("播放"));
        _deletebutton->show();
    } else {
        _videoTime->hide();
        _playedPercents->hide();
        // A search row has no detail line, so the title takes the full row height. The button
        // appears only in edit mode, and outside edit mode the pointer cursor marks the row as
        // clickable.
        _videoTitle->setGeometry(10, 0, 220, kHeight);
        _deletebutton->setText(QStringLiteral("✕"));
        kit::nameWidget(_deletebutton, QStringLiteral("historyRowButton"), QStringLiteral("删除"));
        _deletebutton->setVisible(_isEdit);
        setCursor(_isEdit ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
}

QString HistoryCellView::titleText() const { return _videoTitle->property("fullText").toString(); }
QString HistoryCellView::timeText() const { return _videoTime->text(); }
QString HistoryCellView::percentText() const { return _playedPercents->text(); }
bool HistoryCellView::isPercentShown() const { return !_playedPercents->isHidden(); }

void HistoryCellView::handleCellTap() {
    // Only search-history rows outside edit mode react to a tap; play rows act through their
    // button.
    if (_channelType != SearchHistoryViewController::kSearchHistory || _isEdit)
        return;
    // An opener that is not a HistoryOpener, or one already deleted, makes the cast null, and the
    // tap does nothing.
    if (auto* opener = dynamic_cast<HistoryOpener*>(_parentSearchViewController.data()))
        opener->searchFor(titleText());
}

void HistoryCellView::deleteButtonClicked() {
    if (!_video)
        return;
    QPointer<SearchHistoryViewController> list = _parentViewController;
    if (_isEdit) {
        // This uses the same type code the list reads with in videoType(): 2 for the play history,
        // 3 for the search history.
        const int type = _channelType == SearchHistoryViewController::kPlayHistory ? 2 : 3;
        DatabaseHelper().deleteAllVideo(_video->title, type);
        // showListView schedules this row's deletion, so the method returns at once without
        // touching the row further.
        if (list)
            list->showListView(true);  // deletes this row
        return;
    }
    // Outside edit mode a search row's button is hidden, so only the play history gets here to
    // open a video.
    if (_channelType == SearchHistoryViewController::kPlayHistory)
        openVideo();
}

void HistoryCellView::openVideo() {
    // Local copies are taken so the rest of the method does not read the row's members after the
    // popover holding it is closed.
    const VideoPtr video = _video;
    ViewController* opener = _parentSearchViewController;
    // Leaving for a video closes the popover, except over the settings,
    // which stay where they are.
    const auto* historyOpener = dynamic_cast<const HistoryOpener*>(opener);
    if (_parentViewController && !(historyOpener && historyOpener->keepsHistoryOpen()))
        _parentViewController->dismissPopover();
    // The network check comes after the popover has gone, so the offline alert shows on its own.
    if (!Utility::checkNetwork()) {
        (new AlertView(QString(), QStringLiteral("未连上网，请观看离线视频!"), {}, QStringLiteral("确定")))->show();
        return;
    }
    // The row's play button always opens the detail screen, which lists the
    // play history beside the video.
    BrowseHost::openVideoInfo(video, opener, [] {
        // The history is read again each time the detail screen calls this, rather than copied
        // now. A failed read gives an empty list.
        auto history = DatabaseHelper().getVideos(2);
        return history ? *history : VideoList();
    });
}

void HistoryCellView::mousePressEvent(QMouseEvent* event) {
    // The press is recorded so that a release counts as a tap only when both the press and the
    // release belong to this row.
    _pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void HistoryCellView::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row's rect cancels the tap.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (tap)
        handleCellTap();
    QWidget::mouseReleaseEvent(event);
}

void HistoryCellView::keyPressEvent(QKeyEvent* event) {
    // Enter, Return and Space mirror a click on a search row. On any other row they trigger the
    // button's action: delete in edit mode, open in the play history.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (_channelType == SearchHistoryViewController::kSearchHistory && !_isEdit)
            handleCellTap();
        else
            deleteButtonClicked();
        return;
    }
    // Delete acts only in edit mode, so it cannot open a video by accident.
    if (event->key() == Qt::Key_Delete && _isEdit) {
        deleteButtonClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistoryCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fill is the row's only focus mark. The line below separates the row from its neighbour.
    if (hasFocus())
        painter.fillRect(rect(), QColor(255, 240, 214));
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
