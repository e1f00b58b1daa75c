// The scrolling grid every video list uses: cells in fixed columns and rows,
// an optional block on top (the carousel), and a footer under the last row
// that asks for the next page. Reaching the bottom (wheel, scroll bar, End)
// or clicking the footer reports it once per arrival; the screen decides
// whether a page is due. Arrow keys move between cells. Main thread only.
#pragma once

#include <QList>
#include <QScrollArea>

#include <functional>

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

    // Adds a cell at the end (the grid takes it; tag 501).
    void addCell(VideoCellView* cell);
    QList<VideoCellView*> cells() const;
    // Removes every cell and the top block; header and footer stay.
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
    void scrolled(int value);
    void moveFocus(VideoCellView* from, int step);

    Layout _layout;
    int _rowHeight = 160;
    int _contentHeight = 0;
    int _rowsBottom = 0;  // where the last row ends, before a short list is stretched
    QWidget* _content;
    // Null until made: events reach eventFilter while the constructor runs.
    QWidget* _footer = nullptr;
    QLabel* _footerLabel = nullptr;
    bool _atBottom = false;
};
