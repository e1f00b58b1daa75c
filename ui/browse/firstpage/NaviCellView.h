// One entry of the first page's navigation column: a name line and a
// column line in a 96 x 96 square, orange when selected. A click or Enter
// selects it; Up and Down move along the column. Main thread only.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;

class NaviCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 96;

    explicit NaviCellView(QWidget* parent = nullptr);
    // A fixed entry: name line and column line (e.g. "精品" / "推荐").
    void showEntry(int channelType, const QString& name, const QString& column);
    // A user channel or topic; code 34 reads "明星" over "Re do ruduz".
    void showChannelAdd(int channelType, const QString& channelName);
    int channelType() const { return _channelType; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlighted; }
    QString nameText() const;
    QString columnText() const;
    void setTapHandler(std::function<void(NaviCellView*)> handler) { _tapped = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyColours();
    void moveFocusAlongColumn(bool down);
    int _channelType = 0;
    bool _highlighted = false;
    QLabel* _nameLabel;
    QLabel* _columnLabel;
    std::function<void(NaviCellView*)> _tapped;
};
