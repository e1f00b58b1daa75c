// The base of every screen: the appearance and rotation calls the hosting
// shell or panel passes on, the screen's title, and the waiting indicator.
// Main thread only.
#pragma once

#include "ui/kit/WaitingView.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

// The interface runs in landscape only; the rotation call carries this value.
constexpr int kInterfaceOrientationLandscapeRight = 3;

class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);

    // Called around showing and hiding the screen, in the order
    // willAppear, didAppear / willDisappear, didDisappear.
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    // Called once when the screen is first shown (no rotation on a desktop).
    virtual void willAnimateRotationToInterfaceOrientation(int orientation, double duration);

    // The title a tab or a navigation bar shows for the screen.
    QString title() const { return _title; }
    void setTitle(const QString& title);

    // Waiting indicator: created once, stopped, centred on `centre`.
    void createWaitingView(QPoint centre, WaitingView::Style style);
    // true: shows and starts it, in front; false: stops (hides) it. Nothing
    // without a created indicator.
    void showWaitingView(bool show);
    bool isWaiting() const;
    WaitingView* getWaitingView() const;

private:
    QString _title;
    QPointer<WaitingView> _waitingView;
};
