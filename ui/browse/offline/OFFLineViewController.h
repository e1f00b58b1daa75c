// The offline tab: the user's downloads or favourites as a grid, following
// the download queue live, with an edit mode that deletes, a storage gauge,
// a message strip and the play-history button. Main thread only.
#pragma once

#include "app/download/Downloading.h"
#include "ui/browse/cells/VideoCellView.h"
#include "ui/kit/Popover.h"
#include "ui/kit/ViewController.h"

#include <QPointer>

#include <cstdint>
#include <functional>

class PagedGrid;
class QLabel;
class QPushButton;

// How the storage is divided: the file system's size and free bytes, and
// the bytes the downloads take up on disk.
struct StorageFigures {
    uint64_t total = 0;
    uint64_t free = 0;
    uint64_t own = 0;
};

// The gauge as drawn: every part within 0…total and the parts adding up.
struct StorageGauge {
    uint64_t total = 0;
    uint64_t other = 0;
    uint64_t own = 0;
    uint64_t free = 0;
    // Share of the full bar, 0…1.
    double otherShare() const { return total ? static_cast<double>(other) / static_cast<double>(total) : 0; }
    double ownShare() const { return total ? static_cast<double>(own) / static_cast<double>(total) : 0; }
    // Items are sparse files and the documents may sit on another mount, so
    // the raw figures need not add up; a zero total has no gauge at all.
    static bool from(const StorageFigures& figures, StorageGauge* gauge);
};

class StorageBar;

class OFFLineViewController : public ViewController, public VideoCellHolder {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    static constexpr int kCellHeight = 140;
    static constexpr int kFavouriteTag = 501;
    // Reads the figures; false when they cannot be read. Tests replace it.
    using StorageReader = std::function<bool(StorageFigures*)>;
    static void setStorageReader(StorageReader reader);
    static bool readStorage(StorageFigures* figures);
    // Bytes the files under folder take on disk (allocated blocks).
    static uint64_t allocatedBytes(const std::string& folder);

    explicit OFFLineViewController(QWidget* parent = nullptr);
    ~OFFLineViewController() override;

    int offLineType() const { return _offLineType; }
    void showListView();
    void showSpaceView();
    void buttonClicked(int tag);
    void editButtonClicked();
    void showPlayHistory();
    void downloadingChanged(const DownloadingPtr& record);

    bool isEditable() const { return _editable; }
    PagedGrid* grid() const { return _videoListScrollView; }
    QPushButton* downloadButton() const { return _downloadButton; }
    QPushButton* collectButton() const { return _collectButton; }
    QPushButton* editButton() const { return _editButton; }
    QPushButton* playHistoryButton() const { return _playHistoryButton; }
    QWidget* emptyStateView() const { return _showStyleView; }
    QLabel* totalSpaceLabel() const { return _totalSpaceLabel; }
    QLabel* otherSpaceLabel() const { return _otherSpaceLabel; }
    QLabel* vexaSpaceLabel() const { return _vexaSpaceLabel; }
    QLabel* extraSpaceLabel() const { return _extraSpaceLabel; }
    StorageBar* storageBar() const { return _storageBar; }
    QLabel* toastLabel() const { return _toastLabel; }
    Popover* historyPopover() const { return _popoverCon; }

    VideoCellHolder::Kind videoCellHolderKind() const override { return OfflineHolder; }
    void relayoutVideoCell(bool animated) override;
    void showToast(const QString& text) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshEditCurrentScrollView();
    void placeViews();

    int _offLineType = 0;
    bool _editable = false;
    PagedGrid* _videoListScrollView;
    QPushButton* _downloadButton;
    QPushButton* _collectButton;
    QPushButton* _editButton;
    QPushButton* _playHistoryButton;
    QWidget* _showStyleView;
    StorageBar* _storageBar;
    QLabel* _totalSpaceLabel;
    QLabel* _otherSpaceLabel;
    QLabel* _vexaSpaceLabel;
    QLabel* _extraSpaceLabel;
    QLabel* _toastLabel;
    QPointer<Popover> _popoverCon;
};

// The gauge's bar: other programs, then the downloads, over the full bar.
class StorageBar : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setGauge(const StorageGauge& gauge);
    const StorageGauge& gauge() const { return _gauge; }
    // Pixel extents of the two parts within the bar's width.
    int otherWidth() const;
    int ownLeft() const { return otherWidth(); }
    int ownWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StorageGauge _gauge;
};
