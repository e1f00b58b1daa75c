// A row of fixed-size picture pages, one in the middle at full size with
// smaller and fainter neighbours on either side, and a page indicator below.
// Paged by dragging, the wheel, the arrow keys or clicking a neighbour;
// clicking the middle page reports it. Main thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

class PagedCarousel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kNeighbourScale = 0.8;
    static constexpr double kNeighbourOpacity = 0.5;

    explicit PagedCarousel(QSize pageSize, QWidget* parent = nullptr);
    // Replaces every page; each has a title (the carousel's accessible name
    // while it is the middle one; the screen shows it beside the carousel)
    // and a picture that may arrive later (setPicture).
    void setPages(const QStringList& titles);
    void setPicture(int index, const QPixmap& picture);
    int count() const { return _pages.size(); }
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    QSize pageSize() const { return _pageSize; }
    // Paging past the last page shows the first and past the first the
    // last; the neighbours drawn wrap too. Off by default.
    void setWraps(bool wraps);
    bool wraps() const { return _wraps; }

Q_SIGNALS:
    void currentIndexChanged(int index);
    void pageClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Page {
        QString title;
        QPixmap picture;
    };
    QRect pageRect(int offset) const;  // offset from the middle page
    QSize _pageSize;
    QVector<Page> _pages;
    int _current = 0;
    QPoint _pressAt;
    bool _pressed = false;
    bool _wraps = false;
};
