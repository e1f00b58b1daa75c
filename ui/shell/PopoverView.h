// The slide-in panel of the browse screens. The list panel slides in from
// the right edge and rests 12 points from it; the detail panel rests at
// (10, 10); any other screen comes up from below. Outside clicks and Esc
// close the list panel; the detail panel closes only through its own
// buttons, and Esc there acts as its back button. Main thread only.
#pragma once

#include "ui/kit/PanelView.h"

class PopoverView : public PanelView {
    Q_OBJECT
public:
    enum Kind { ListPanel, DetailPanel, OtherPanel };

    // Takes ownership of the screen, which keeps its own size.
    PopoverView(ViewController* screen, QWidget* host, Kind kind);
    Kind kind() const { return _kind; }
    QRect restingFrame() const;
    QRect offscreenFrame() const;

    void showAnimated(bool animated) override;
    void dismissAnimated(bool animated) override;

private:
    QWidget* content() const;
    void finishDismissing();
    Kind _kind;
    QSize _screenSize;
    bool _sliding = false;
};
