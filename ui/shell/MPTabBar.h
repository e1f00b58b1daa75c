// The vertical tab strip along the left edge of the window: one picture per
// tab (another for the selected tab) and a glow under the tab being pressed.
// A press selects on release, and only while the pointer is still near the
// tab pressed. Main thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

class MPTabBar;

class MPTabBarDelegate {
public:
    virtual ~MPTabBarDelegate() = default;
    virtual void mpTabBarDidSelectItem(MPTabBar* tabBar, int index) = 0;
};

class MPTabBar : public QWidget {
    Q_OBJECT
public:
    // Cell i is (0, kFirstTabTop + kTabPitch * i, kTabPitch x kTabPitch); its
    // picture is drawn kPictureSize square at the cell's top left corner.
    static constexpr int kWidth = 80;
    static constexpr int kFirstTabTop = 60;
    static constexpr int kTabPitch = 80;
    static constexpr int kPictureSize = 60;
    // How far beyond a cell the pointer may wander while the press still counts.
    static constexpr int kPressSlop = 80;

    explicit MPTabBar(QWidget* parent = nullptr);

    // The tab titles (from the screens) name the tabs for screen readers.
    void setItems(const QStringList& items);
    void setArrNormalImages(const QVector<QPixmap>& images);
    void setArrSelectedImages(const QVector<QPixmap>& images);
    void setDelegate(MPTabBarDelegate* delegate) { _delegate = delegate; }

    // Marks the index selected and redraws; tells nobody.
    void setSelectedIndex(int index);
    int selectedIndex() const { return _selectedIndex; }
    // Marks the index selected, redraws and tells the delegate.
    void didSelectedIndex(int index);
    void clearSelection();
    // The number of tabs drawn and selectable: the smallest of the counts of
    // items and pictures, so differing lists never index past an end.
    int tabCount() const;
    QRect tabCell(int index) const;
    int nIndexTouched() const { return _nIndexTouched; }
    bool bSelectedShow() const { return _bSelectedShow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int tabAt(QPoint point) const;

    QStringList _items;
    MPTabBarDelegate* _delegate = nullptr;  // not owned
    QVector<QPixmap> _arrNormalImages;
    QVector<QPixmap> _arrSelectedImages;
    int _selectedIndex = 0;
    int _nIndexTouched = -1;
    bool _bSelectedShow = false;
};
