// What a player embedded in a frame leaves there when its video ended and
// nothing follows it: the last picture, dimmed, with a replay button in the
// middle, instead of a black box. Space or Return replays too.
#pragma once

#include <QImage>
#include <QWidget>

class QPushButton;

class EndedCover : public QWidget {
    Q_OBJECT
public:
    EndedCover(const QImage& lastPicture, QWidget* frame);

    QPushButton* replayButton() const { return _replay; }
    // The cover a frame holds, or null.
    static EndedCover* in(QWidget* frame);

signals:
    void replayRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage _picture;
    QPushButton* _replay;
};
