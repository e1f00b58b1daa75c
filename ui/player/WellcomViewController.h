// The waiting screen shown while a video is prepared (parts and
// advertisement asked for, the playback opening): a dark page with the
// spinner and a line of text. GUI thread only.
#pragma once

#include <QWidget>

class QLabel;
class WaitingView;

class WellcomViewController : public QWidget {
    Q_OBJECT
public:
    explicit WellcomViewController(QWidget* parent);
    void setText(const QString& text);
    void start();
    void stop();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    WaitingView* _spinner;
    QLabel* _label;
};
