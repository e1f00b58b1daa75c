/*
 * Builds the offline tab. A top bar switches between the download queue (type 0) and the
 * favourites (type 1); the chosen list fills a PagedGrid of VideoCellView cells, and an edit mode
 * shows their delete buttons. A gauge splits the disk into other programs, the downloads and free
 * space. showListView rebuilds the whole grid and is called by the constructor, the tab buttons
 * and both notification observers. downloadingChanged instead updates one cell in place when it
 * can find it by tag. The storage figures come from a replaceable static reader or from the
 * platform, and StorageGauge::from clamps them before StorageBar paints them.
 */
#include "ui/browse/offline/OFFLineViewController.h"

#include "app/content/Notifications.h"
#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/kit/Kit.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace {
constexpr int kMargin = 30;
constexpr int kTopBarHeight = 60;
constexpr int kGaugeHeight = 56;
constexpr int kToastMs = 1000;
const QColor kOtherColour(240, 160, 32);
const QColor kOwnColour(60, 140, 220);
const QString kChosenLook = QStringLiteral("background: #f0a020; color: white; border: none; border-radius: 4px;");
const QString kPlainLook = QStringLiteral("background: #ece6da; color: rgb(81,58,11); border: none; border-radius: 4px;");

// One reader is shared by every instance. It starts empty, so readStorage falls back to the
// platform until setStorageReader installs one.
OFFLineViewController::StorageReader& storageReader() {
    static OFFLineViewController::StorageReader reader;
    return reader;
}

// Bytes above INT64_MAX are clamped first, so the cast to the signed type can never wrap to a
// negative size.
QString sizeText(uint64_t bytes) {
    return QString::fromStdString(Utility::getFileSizeString(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX))));
}
}  // namespace

// A zero total returns false and leaves *gauge untouched. Otherwise the parts always sum to total
// (other + own = used, used + free = total). For example, total 100, free 40 and own 20 give used
// 60, own 20 and other 40. With total 100, free 120 and own 80, free becomes 100, used 0, own 0
// and other 0.
bool StorageGauge::from(const StorageFigures& figures, StorageGauge* gauge) {
    if (figures.total == 0)
        return false;
    StorageGauge g;
    g.total = figures.total;
    g.free = std::min(figures.free, figures.total);
    const uint64_t used = g.total - g.free;
    // Own is clamped to used, so the subtraction on the next line cannot underflow.
    g.own = std::min(figures.own, used);
    g.other = used - g.own;
    *gauge = g;
    return true;
}

// Applies to every screen. An empty function makes readStorage read the platform again, because it
// tests the reader before calling it.
void OFFLineViewController::setStorageReader(StorageReader reader) { storageReader() = std::move(reader); }

// Sums allocated blocks (st_blocks in 512-byte units) rather than file lengths, so a sparse file
// counts only what it really occupies. lstat does not follow links, and a symlink is not S_ISREG,
// so linked files are never counted. A missing folder gives 0.
uint64_t OFFLineViewController::allocatedBytes(const std::string& folder) {
    namespace fs = std::filesystem;
    uint64_t bytes = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    // Any iteration error ends the walk, and the bytes summed so far are returned.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat info;
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += static_cast<uint64_t>(info.st_blocks) * 512;
    }
    return bytes;
}

bool OFFLineViewController::readStorage(StorageFigures* figures) {
    // An installed reader replaces the platform reading entirely.
    if (storageReader())
        return storageReader()(figures);
    const std::string documents = platform::documentsFolder();
    StorageFigures read;
    // Both platform reads must succeed; on failure *figures is left as it was.
    if (!platform::readFreeSpace(documents, &read.free) || !platform::readTotalSpace(documents, &read.total))
        return false;
    read.own = allocatedBytes(Setting::getDownloadingFolder());
    *figures = read;
    return true;
}

OFFLineViewController::OFFLineViewController(QWidget* parent) : ViewController(parent) {
    setTitle(QStringLiteral("离线"));
    resize(948, 724);

    _downloadButton = new QPushButton(QStringLiteral("我的下载"), this);
    _collectButton = new QPushButton(QStringLiteral("我的收藏"), this);
    _editButton = new QPushButton(QStringLiteral("编辑"), this);
    _playHistoryButton = new QPushButton(QStringLiteral("播放记录"), this);
    // The two tab tags are the _offLineType values that buttonClicked receives. The edit button's
    // tag tracks its mode: 0 means not editing, 1 means editing.
    kit::setTag(_downloadButton, 0);
    kit::setTag(_collectButton, 1);
    kit::setTag(_editButton, 0);
    kit::nameWidget(_downloadButton, QStringLiteral("downloadListButton"), QStringLiteral("我的下载"));
    kit::nameWidget(_collectButton, QStringLiteral("collectListButton"), QStringLiteral("我的收藏"));
    kit::nameWidget(_editButton, QStringLiteral("editButton"), QStringLiteral("编辑"));
    kit::nameWidget(_playHistoryButton, QStringLiteral("playHistoryButton"), QStringLiteral("播放记录"));
    for (QPushButton* b : {_downloadButton, _collectButton, _editButton, _playHistoryButton}) {
        b->setFont(kit::font(16));
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(_downloadButton, &QPushButton::clicked, this, [this] { buttonClicked(0); });
    connect(_collectButton, &QPushButton::clicked, this, [this] { buttonClicked(1); });
    connect(_editButton, &QPushButton::clicked, this, &OFFLineViewController::editButtonClicked);
    connect(_playHistoryButton, &QPushButton::clicked, this, &OFFLineViewController::showPlayHistory);

    _storageBar = new StorageBar(this);
    _storageBar->setObjectName(QStringLiteral("storageBar"));
    _totalSpaceLabel = new QLabel(this);
    _otherSpaceLabel = new QLabel(this);
    _vexaSpaceLabel = new QLabel(this);
    _extraSpaceLabel = new QLabel(this);
    // The four labels stay hidden until showSpaceView first reads the figures successfully.
    for (QLabel* label : {_totalSpaceLabel, _otherSpaceLabel, _vexaSpaceLabel, _extraSpaceLabel}) {
        label->setFont(kit::font(13));
        label->setStyleSheet(QStringLiteral("color: #e8dcc4;"));  // on the dark background
        label->hide();
    }
    _storageBar->hide();

    _videoListScrollView = new PagedGrid(this);
    PagedGrid::Layout layout;
    layout.columns = kColumns;
    layout.left = kMargin;
    layout.pitch = 182;
    layout.minimumHeight = 0;
    layout.shortThreshold = 0;
    _videoListScrollView->setGridLayout(layout);
    _videoListScrollView->setRowHeight(kCellHeight);
    // The offline lists are shown whole, so the paging footer is never used.
    _videoListScrollView->setFooterVisible(false);

    auto* empty = new QLabel(this);
    empty->setObjectName(QStringLiteral("offlineEmptyState"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(kit::font(16));
    empty->setStyleSheet(QStringLiteral("color: #7a6a4a;"));
    empty->setText(QStringLiteral("这里还没有视频"));
    empty->resize(360, 60);
    _showStyleView = empty;
    _showStyleView->hide();

    _toastLabel = new QLabel(this);
    _toastLabel->setObjectName(QStringLiteral("offlineToast"));
    _toastLabel->setFont(kit::font(16));
    _toastLabel->setAlignment(Qt::AlignCenter);
    _toastLabel->setStyleSheet(QStringLiteral("background: rgba(0,0,0,170); color: white; border-radius: 6px;"));
    _toastLabel->hide();

    placeViews();
    _downloadButton->setStyleSheet(kChosenLook);
    _collectButton->setStyleSheet(kPlainLook);

    // Observed once: a removal first keeps a second screen from doubling it.
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.removeObserver(this);
    centre.addObserver(this, Notifications::kDownloadingChanged, [this](const platform::Notification& note) {
        // A note without the key, or with a value of another type, leaves the record null.
        // downloadingChanged answers a null record with a full rebuild.
        DownloadingPtr record;
        auto it = note.userInfo.find(Notifications::kDownloadingChangedKey);
        if (it != note.userInfo.end())
            if (const DownloadingPtr* p = std::any_cast<DownloadingPtr>(&it->second))
                record = *p;
        downloadingChanged(record);
    });
    // Rebuilds whichever tab is current, since showListView reads _offLineType.
    centre.addObserver(this, Notifications::kOfflineCollectChanged,
                       [this](const platform::Notification&) { showListView(); });
    // The first fill, which also tries to show the gauge.
    showListView();
}

// Observers are removed so that the lambdas capturing this are not called after destruction.
OFFLineViewController::~OFFLineViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void OFFLineViewController::placeViews() {
    const int w = width();
    _downloadButton->setGeometry(kMargin, 14, 110, 36);
    _collectButton->setGeometry(kMargin + 116, 14, 110, 36);
    _playHistoryButton->setGeometry(w - kMargin - 110, 14, 110, 36);
    _editButton->setGeometry(w - kMargin - 110 - 90, 14, 80, 36);
    const int gaugeTop = kTopBarHeight;
    _storageBar->setGeometry(kMargin, gaugeTop + 4, w - 2 * kMargin, 16);
    // At the initial width of 948, the bar is 888 px wide and each of the four labels gets 222 px.
    // The grid starts at 60 + 56 = 116.
    const int labelWidth = (w - 2 * kMargin) / 4;
    QLabel* labels[] = {_totalSpaceLabel, _otherSpaceLabel, _vexaSpaceLabel, _extraSpaceLabel};
    for (int i = 0; i < 4; ++i)
        labels[i]->setGeometry(kMargin + i * labelWidth, gaugeTop + 24, labelWidth, 24);
    const int gridTop = kTopBarHeight + kGaugeHeight;
    _videoListScrollView->setGeometry(0, gridTop, w, height() - gridTop);
    const QRect grid = _videoListScrollView->geometry();
    _showStyleView->move(grid.center() - QPoint(_showStyleView->width() / 2, _showStyleView->height() / 2));
}

void OFFLineViewController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    placeViews();
}

void OFFLineViewController::showEvent(QShowEvent* event) {
    ViewController::showEvent(event);
    showSpaceView();  // space changes while other tabs are shown
}

void OFFLineViewController::showListView() {
    // The queue rebuilds the grid whenever a download starts, ends or
    // changes state: the view stays where the user had scrolled, on the
    // cell that had the keyboard.
    const int keptScroll = _videoListScrollView->verticalScrollBar()->value();
    // A tag of 0 means no cell had focus. A download cell's tag is its record id.
    int focusedTag = 0;
    for (VideoCellView* cell : _videoListScrollView->cells())
        if (cell->hasFocus())
            focusedTag = kit::tagOf(cell);
    _videoListScrollView->clear();
    showSpaceView();
    if (_offLineType == 0) {
        for (const DownloadingPtr& record : Downloading::getDownloading()) {
            auto* cell = new VideoCellView;
            cell->setParentViewController(this);
            cell->showDownloading(record);
            _videoListScrollView->addCell(cell);
            // The tag is the record id, which downloadingChanged matches to update this cell in
            // place.
            kit::setTag(cell, record->id);
        }
    } else {
        // A failed read (nullopt) is treated as no favourites, and the empty state is shown.
        for (const VideoPtr& video : DatabaseHelper().getVideos(1).value_or(VideoList{})) {
            auto* cell = new VideoCellView;
            cell->setParentViewController(this);
            cell->showVideo(video);
            _videoListScrollView->addCell(cell);
            // All favourite cells share one tag, so none can be told apart for focus restoring.
            kit::setTag(cell, kFavouriteTag);
        }
    }
    // Delete buttons are matched to the current edit mode before the grid is laid out.
    refreshEditCurrentScrollView();
    relayoutVideoCell(false);
    // The value is restored after the relayout. QScrollBar clamps it to its range, so a list that
    // got shorter lands at its new end.
    _videoListScrollView->verticalScrollBar()->setValue(keptScroll);
    // Focus is restored only among download cells with a positive id, because favourites cannot be
    // told apart by tag.
    if (focusedTag > 0 && focusedTag != kFavouriteTag)
        for (VideoCellView* cell : _videoListScrollView->cells())
            if (kit::tagOf(cell) == focusedTag)
                cell->setFocus(Qt::OtherFocusReason);
}

void OFFLineViewController::relayoutVideoCell(bool animated) {
    const bool empty = _videoListScrollView->cells().isEmpty();
    if (empty) {
        _videoListScrollView->relayout(false);
        _showStyleView->show();
        _showStyleView->raise();
        // Edit mode can always be left, also after its last cell went.
        _editButton->setEnabled(kit::tagOf(_editButton) == 1);
        return;
    }
    _showStyleView->hide();
    // Any content makes editing available again.
    _editButton->setEnabled(true);
    _videoListScrollView->relayout(animated);
}

void OFFLineViewController::showSpaceView() {
    StorageFigures figures;
    StorageGauge gauge;
    if (!readStorage(&figures) || !StorageGauge::from(figures, &gauge))
        return;  // the gauge keeps what it showed
    _totalSpaceLabel->setText(QStringLiteral("存数空间 : %1").arg(sizeText(gauge.total)));
    _otherSpaceLabel->setText(QStringLiteral("其它程序 : %1").arg(sizeText(gauge.other)));
    _vexaSpaceLabel->setText(QStringLiteral("朗帆视频 : %1").arg(sizeText(gauge.own)));
    _extraSpaceLabel->setText(QStringLiteral("剩余空间 : %1").arg(sizeText(gauge.free)));
    _storageBar->setGauge(gauge);
    // Shown only once a read succeeds, so a failing reader keeps the gauge hidden from the start.
    for (QWidget* v : std::initializer_list<QWidget*>{_storageBar, _totalSpaceLabel, _otherSpaceLabel, _vexaSpaceLabel,
                                                      _extraSpaceLabel})
        v->show();
}

void OFFLineViewController::buttonClicked(int tag) {
    // Choosing the tab already shown neither clears nor rebuilds.
    if (tag == _offLineType)
        return;
    _videoListScrollView->clear();
    // Switching tabs always leaves edit mode, so the new list opens without delete buttons.
    if (_editable) {
        _editable = false;
        kit::setTag(_editButton, 0);
        _editButton->setText(QStringLiteral("编辑"));
    }
    // Any other tag keeps the current type but still rebuilds it.
    if (tag == 0 || tag == 1)
        _offLineType = tag;
    _downloadButton->setStyleSheet(_offLineType == 0 ? kChosenLook : kPlainLook);
    _collectButton->setStyleSheet(_offLineType == 1 ? kChosenLook : kPlainLook);
    showListView();
}

void OFFLineViewController::editButtonClicked() {
    const bool hasCells = !_videoListScrollView->cells().isEmpty();
    // Entering edit mode needs at least one cell. Leaving it disables the button when the list is
    // empty, which pairs with relayoutVideoCell keeping the button enabled only while editing.
    if (kit::tagOf(_editButton) == 0) {
        if (!hasCells)
            return;
        _editable = true;
        kit::setTag(_editButton, 1);
        _editButton->setText(QStringLiteral("完成"));
    } else {
        _editButton->setEnabled(hasCells);
        _editable = false;
        kit::setTag(_editButton, 0);
        _editButton->setText(QStringLiteral("编辑"));
    }
    refreshEditCurrentScrollView();
}

void OFFLineViewController::refreshEditCurrentScrollView() {
    for (VideoCellView* cell : _videoListScrollView->cells())
        cell->setDeleteButtonVisible(_editable);
}

void OFFLineViewController::downloadingChanged(const DownloadingPtr& record) {
    // The favourites tab ignores queue changes.
    if (_offLineType != 0)
        return;
    if (record) {
        for (VideoCellView* cell : _videoListScrollView->cells())
            if (kit::tagOf(cell) > 0 && kit::tagOf(cell) == record->id) {
                cell->setParentViewController(this);
                cell->showDownloading(record);
                // A finished or cancelled download changes what the
                // downloads take on disk.
                showSpaceView();
                return;
            }
    }
    // A record that left by another path must not leave its cell behind, so
    // an empty queue rebuilds too.
    showListView();
}

void OFFLineViewController::showPlayHistory() {
    // Only one history popover is open at a time. _popoverCon is a QPointer, so it reads null once
    // the popover has been destroyed.
    if (_popoverCon)
        _popoverCon->close();
    _popoverCon =
        SearchHistoryViewController::present(SearchHistoryViewController::kPlayHistory, this, _playHistoryButton);
}

void OFFLineViewController::showToast(const QString& text) {
    platform::logLine("message = " + text.toStdString());
    _toastLabel->setText(text);
    _toastLabel->adjustSize();
    // Sized 40 px wider than the text and 40 px tall, then centred on the grid.
    _toastLabel->resize(_toastLabel->width() + 40, 40);
    _toastLabel->move(_videoListScrollView->geometry().center() - QPoint(_toastLabel->width() / 2, 20));
    _toastLabel->show();
    _toastLabel->raise();
    // The QPointer skips the hide if the label is gone. Using this as the timer's context drops
    // the timer when the controller is destroyed.
    QPointer<QLabel> label = _toastLabel;
    QTimer::singleShot(kToastMs, this, [label] {
        if (label)
            label->hide();
    });
}

void StorageBar::setGauge(const StorageGauge& gauge) {
    _gauge = gauge;
    update();
}

// Widths are truncated toward zero. With a width of 888 and an other share of 0.25, the other part
// is 222 px.
int StorageBar::otherWidth() const { return static_cast<int>(_gauge.otherShare() * width()); }
int StorageBar::ownWidth() const { return static_cast<int>(_gauge.ownShare() * width()); }

void StorageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(225, 225, 225));
    // The grey rounded base fills the whole bar, so whatever the two coloured parts leave
    // uncovered reads as free space.
    painter.drawRoundedRect(rect(), 4, 4);
    painter.setBrush(kOtherColour);
    painter.drawRect(0, 0, otherWidth(), height());
    painter.setBrush(kOwnColour);
    // The downloads start where the other programs end, so the two parts never overlap.
    painter.drawRect(ownLeft(), 0, ownWidth(), height());
}
