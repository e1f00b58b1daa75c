// The spinner a screen shows while it loads: 80 x 80 points, tag 1234567,
// hidden whenever it is stopped. Main thread only.
#pragma once

#include <QWidget>

class QTimer;

class WaitingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTag = 1234567;
    static constexpr int kSize = 80;
    enum Style { White = 0, Gray = 1, WhiteLarge = 2 };

    WaitingView(Style style, QWidget* parent);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style _style;
    QTimer* _tick;
    int _step = 0;  // which of the twelve spokes leads
};
