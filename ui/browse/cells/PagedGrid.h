// The scrolling grid every video list uses: cells in fixed columns and rows,
// an optional block on top (the carousel), and a footer under the last row
// that asks for the next page. Reaching the bottom (wheel, scroll bar, End)
// or clicking the footer reports it once per arrival; the screen decides
// whether a page is due. Arrow keys move between cells. Main thread only.
//
// Videos given with addVideos get a cell only while their row is in or near
// the view; a cell scrolled far away is let go and made again when it comes
// back, its picture then coming from the grid's bounded picture cache. So a
// list of thousands costs a few dozen cells, and building it costs as little.
// Cells given whole with addCell stay until the grid is cleared.
#pragma once

#include "app/content/Video.h"
#include "ui/kit/PictureCache.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class QLabel;
class VideoCellView;

class PagedGrid : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kTopBlockTag = 1000;
    static constexpr int kFooterTag = -2;
    static constexpr int kFooterHeight = 44;

    struct Layout {
        int columns = 4;
        int left = 39;
        int pitch = 189;       // from one column's left edge to the next
        int minimumHeight = 652;  // content shorter than the threshold gets this height
        int shortThreshold = 654;
    };

    explicit PagedGrid(QWidget* parent = nullptr);
    void setGridLayout(const Layout& layout) { _layout = layout; }
    const Layout& gridLayout() const { return _layout; }
    void setRowHeight(int rowHeight) { _rowHeight = rowHeight; }
    int rowHeight() const { return _rowHeight; }
    void setMinimumContentHeight(int height) { _layout.minimumHeight = height; }

    // Prepares a cell made for a video (holder, channel type) before the
    // grid shows the video in it.
    using CellSetup = std::function<void(VideoCellView*)>;
    void setCellSetup(CellSetup setup) { _cellSetup = std::move(setup); }
    // Appends videos whose cells are made as they come into view (tag 501).
    void addVideos(const VideoList& videos);
    // Adds a cell at the end (the grid takes it; tag 501).
    void addCell(VideoCellView* cell);
    // The cells made now, in grid order.
    QList<VideoCellView*> cells() const;
    // Every video of the grid in order, its cell made or not.
    VideoList videos() const;
    int itemCount() const { return static_cast<int>(_items.size()); }
    // The cell of item `index`, made now if it was not; nullptr out of range.
    VideoCellView* cellAt(int index);
    PictureCache* pictureCache() { return &_pictureCache; }
    // Removes every cell and item, the top block and the cached pictures;
    // header and footer stay.
    void clear();
    // The block above the cells (tag 1000), or nullptr; the grid owns it.
    void setTopBlock(QWidget* block);
    QWidget* topBlock() const;

    void relayout(bool animated = false);
    int contentHeight() const { return _contentHeight; }

    QLabel* footerLabel() const { return _footerLabel; }
    QWidget* footerView() const { return _footer; }
    void setFooterVisible(bool visible);
    bool isFooterVisible() const;
    void setFooterText(const QString& text);
    QString footerText() const;

    // Scrolls to the top.
    void scrollToTop();

Q_SIGNALS:
    // The view reached the bottom past the footer, or the footer was clicked.
    void reachedBottom();
    // The footer came into view (first threshold of a pull).
    void footerRevealed();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Item {
        VideoPtr video;                // null for a cell given whole
        QPointer<VideoCellView> cell;  // null while not made
        bool made = false;             // a cell was made and not let go by the grid
        bool kept = false;             // given whole: never let go
    };
    void scrolled(int value);
    void moveFocus(VideoCellView* from, int step);
    // Drops items whose cell left the grid on its own (a deleted favourite).
    void dropDepartedItems();
    QPoint cellPosition(int index) const;
    int topBlockHeight() const;
    // Makes the cells of the rows in and near the view; lets go of the rest.
    void updateMadeCells();
    VideoCellView* makeCell(int index);
    int indexOf(const VideoCellView* cell) const;

    Layout _layout;
    int _rowHeight = 160;
    int _contentHeight = 0;
    int _rowsBottom = 0;  // where the last row ends, before a short list is stretched
    QWidget* _content;
    // Null until made: events reach eventFilter while the constructor runs.
    QWidget* _footer = nullptr;
    QPointer<QWidget> _topBlock;
    QLabel* _footerLabel = nullptr;
    bool _atBottom = false;
    std::vector<Item> _items;
    CellSetup _cellSetup;
    PictureCache _pictureCache;
};
