// The channels tab: a grid of the channels or the topics. Browsing, a click
// opens the channel's list in the list panel; editing, a click marks or
// unmarks the channel for the first page, and finishing saves the marks of
// both grids as the user's channels. Main thread only.
#pragma once

#include "ui/kit/ViewController.h"

#include <QList>

#include <map>

class ChannelButtonView;
class QPushButton;
class QScrollArea;

class ChannelViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kColumns = 6;
    static constexpr int kButtonLeft = 51;
    static constexpr int kButtonPitchX = 143;
    static constexpr int kButtonTop = 20;
    static constexpr int kButtonPitchY = 149;

    explicit ChannelViewController(QWidget* parent = nullptr);

    // Before showing: opens directly in edit mode (the first page's "+").
    void setEditable(bool editable);
    bool isEditable() const { return _editable; }
    int selectType() const { return _selectType; }
    void showChannelScrollView();
    // Select bar: 0 channels, 1 topics.
    void channelButtonClick(int tag);
    // 1 enters edit mode, 0 closes the panel.
    void editSelectButtonClick(int tag);
    void finishButtonClick(int tag);
    void relayoutVideoCell(bool animated);
    QList<ChannelButtonView*> channelButtons() const;
    QPushButton* editButton() const { return _editButton; }
    QPushButton* finishButton() const { return _finishButton; }
    QPushButton* closeButton() const { return _closeButton; }
    QPushButton* selectButton(int tag) const;

    // The ordering key of a mark made now: whole seconds, and always above
    // the last key given, so marks keep the order they were made in.
    static int nextMarkKey();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Mark {
        bool marked = false;
        int key = 0;
    };
    void buttonTapped(ChannelButtonView* button);
    void loadMarks(int selectType);
    void updateModeButtons();

    int _selectType = 0;
    bool _editable = false;
    // Marks of each grid while editing, by code: kept when switching grids,
    // so finishing saves both.
    std::map<int, std::map<int, Mark>> _pendingMarks;
    QScrollArea* _channelScrollView;
    QWidget* _topicSelectButtonView;
    QPushButton* _channelSelectButton;
    QPushButton* _topicSelectButton;
    QPushButton* _closeButton;
    QPushButton* _editButton;
    QPushButton* _finishButton;
};
