// One button of the channel chooser's grid (129 x 129): the channel's name,
// a frame, and in edit mode a mark showing that the channel is on the first
// page. Its tag is its ordering key. A click or Enter reports it. Main thread only.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;

class ChannelButtonView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 129;

    explicit ChannelButtonView(QWidget* parent = nullptr);
    void setChannelTag(int code) { _channelTag = code; }
    int channelTag() const { return _channelTag; }
    void setEditable(bool editable) { _editable = editable; }
    bool isEditable() const { return _editable; }
    void showChannelView(const QString& name);
    // The mark of edit mode: marked entries are highlighted.
    void setMarked(bool marked);
    bool isMarked() const { return _marked; }
    QString nameText() const;
    void setTapHandler(std::function<void(ChannelButtonView*)> handler) { _tapped = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int _channelTag = 0;
    bool _editable = false;
    bool _marked = false;
    QLabel* _channelNameLabel;
    QLabel* _channelColumnLabel;
    QLabel* _channelClickPlusBtn;
    std::function<void(ChannelButtonView*)> _tapped;
};
