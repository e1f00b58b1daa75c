// The tab shell: the six main screens, one shown at a time in the screen
// area to the right of the tab strip, switched with a one-second cross-fade.
// Screens stay alive (and keep their state and pending requests) while
// another tab is shown. Main thread only.
#pragma once

#include "ui/kit/ViewController.h"
#include "ui/shell/MPTabBar.h"

#include <QList>
#include <QPointer>

class QPixmap;

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class MPTabBarController;

// Optional observer of tab changes (not owned).
class MPTabBarControllerDelegate {
public:
    virtual ~MPTabBarControllerDelegate() = default;
    virtual void mpTabBarControllerShouldSelectViewController(MPTabBarController*, ViewController*) {}
    virtual void mpTabBarControllerDidSelectViewController(MPTabBarController*, ViewController*) {}
};

class MPTabBarController : public ViewController, public MPTabBarDelegate {
    Q_OBJECT
public:
    static constexpr int kTabBarTop = 20;
    static constexpr QRect screenArea() { return QRect(64, 12, 948, 724); }
    static constexpr int kFadeMs = 1000;

    explicit MPTabBarController(QWidget* parent = nullptr);

    // Takes ownership of the screens; their titles become the strip's items.
    // The selected screen is shown as soon as both the screens are set and
    // the shell has been shown, in whichever order those happen.
    void setViewControllers(const QList<ViewController*>& viewControllers);
    const QList<ViewController*>& viewControllers() const { return _viewControllers; }
    // Shows screen n. Nothing when n is out of range or already shown.
    void setSelectedIndex(int n);
    int selectedIndex() const { return _selectedIndex; }
    ViewController* selectedViewController() const;
    MPTabBar* tabBar() const { return _tabBar; }
    void setDelegate(MPTabBarControllerDelegate* delegate) { _delegate = delegate; }
    bool bLandScape() const { return true; }
    // The picture of the screen left behind while it fades out over the new
    // one; null when no change is fading.
    QWidget* fadeCover() const { return _fadeCover; }

    // Passed on to the selected screen.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // MPTabBarDelegate
    void mpTabBarDidSelectItem(MPTabBar* tabBar, int index) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewDidLoad();
    void installSelected();
    // The old screen's picture laid over the new screen, fading out: the
    // new screen is drawn whole from the start, and nothing of the old one
    // shows through where the new one leaves its background unpainted.
    void crossFade(const QPixmap& oldScreen);
    void rotateOnce(ViewController* screen);

    MPTabBar* _tabBar;
    QList<ViewController*> _viewControllers;  // children of this widget
    MPTabBarControllerDelegate* _delegate = nullptr;
    int _selectedIndex = 0;
    int _shownIndex = -1;     // the screen whose view is installed; -1 none
    bool _loaded = false;     // shown once: screens may be installed
    QList<ViewController*> _rotated;  // screens that had their one rotation call
    QPointer<QWidget> _fadeCover;
};
