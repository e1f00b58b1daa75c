// The bar on top of a screen: "nav_bar_bg.png" stretched over it, a centred
// title and optional buttons on either side. Main thread only.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    explicit NavigationBar(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    // The bar owns the buttons and places them at its ends.
    void setLeftButton(QPushButton* button);
    void setRightButton(QPushButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* _titleLabel;
    QPushButton* _left = nullptr;
    QPushButton* _right = nullptr;
};
