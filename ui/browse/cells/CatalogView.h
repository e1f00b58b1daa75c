// The filter bar above a list: one horizontally scrolling row of value
// buttons per filter dimension of the list's channel code. Choosing a value
// selects it, returns every other row to its first value (except on the
// recommendation, code 12) and hands the value to the parent. Main thread only.
#pragma once

#include "app/content/ChannelFilter.h"

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;

class CatalogView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;

    explicit CatalogView(QWidget* parent = nullptr);
    // The parent's setChannelFilter; for the live list (code 9) its
    // setChannelType:liveType: instead.
    void setFilterHandler(std::function<void(const ChannelFilterPtr&)> handler) { _filterHandler = std::move(handler); }
    void setLiveTypeHandler(std::function<void(int channelType, int liveType)> handler) {
        _liveTypeHandler = std::move(handler);
    }
    // Builds the rows for a code; the view's tag (and height) becomes 50 per row.
    void setChannelType(int channelType);
    int channelType() const { return _channelType; }
    int rowCount() const { return static_cast<int>(_rows.size()); }
    // The buttons of row r, in value order.
    QList<QPushButton*> buttons(int row) const;
    // The index of the selected value of row r, or -1.
    int selectedIndex(int row) const;
    void handleButton(QPushButton* button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void select(QPushButton* button, bool selected);

    int _channelType = -1;
    QList<QScrollArea*> _rows;
    std::function<void(const ChannelFilterPtr&)> _filterHandler;
    std::function<void(int, int)> _liveTypeHandler;
};
