/*
 * Hosts the tab screens as its children and shows only the selected one, in screenArea beside the
 * strip. A selection comes from the strip's delegate callback, the window shortcuts or a direct
 * setSelectedIndex call. Before the first show it is only remembered, and viewDidLoad installs it.
 * _selectedIndex is the chosen tab and _shownIndex the one actually installed, which lets
 * installSelected and setSelectedIndex skip work already done. A switch grabs the old screen's
 * picture and fades it out over the new one. Each screen gets one landscape rotation call, the
 * first time it appears.
 */
#include "ui/shell/MPTabBarController.h"

#include "ui/kit/Kit.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShortcut>

MPTabBarController::MPTabBarController(QWidget* parent) : ViewController(parent), _tabBar(new MPTabBar(this)) {
    kit::nameWidget(this, QStringLiteral("tabBarController"), QStringLiteral("主界面"));
    _tabBar->setDelegate(this);

    // Keyboard: Ctrl+1..Ctrl+6 pick a tab, Ctrl+PgUp/PgDn step through them.
    for (int i = 0; i < 9; ++i) {
        // Nine shortcuts are made. Ctrl+7 to Ctrl+9 reach didSelectedIndex, which drops indexes at
        // or past the strip's tab count.
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, i] { _tabBar->didSelectedIndex(i); });
    }
    // Steps from the shell's own index and wraps: Ctrl+PgUp on tab 0 of 6 gives (0 - 1 + 6) % 6 =
    // 5. Going through the strip keeps the strip, the delegate and the shell on one path.
    auto step = [this](int delta) {
        const int count = int(_viewControllers.size());
        if (count > 0)
            _tabBar->didSelectedIndex((_selectedIndex + delta + count) % count);
    };
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
    previous->setContext(Qt::WindowShortcut);
    connect(previous, &QShortcut::activated, this, [step] { step(-1); });
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, [step] { step(1); });
}

void MPTabBarController::setViewControllers(const QList<ViewController*>& viewControllers) {
    // Only screens missing from the new list are deleted, later; screens kept in it survive the
    // swap.
    for (ViewController* old : _viewControllers)
        if (!viewControllers.contains(old))
            old->deleteLater();
    _viewControllers = viewControllers;
    QStringList items;
    for (ViewController* screen : _viewControllers) {
        screen->setParent(this);
        screen->hide();
        items << screen->title();
    }
    _tabBar->setItems(items);
    // Forces the next installSelected to install, since the screen shown before may no longer be
    // in the list.
    _shownIndex = -1;
    // A remembered selection past the new list's end falls back to the first tab.
    if (_selectedIndex >= _viewControllers.size())
        _selectedIndex = 0;
    _tabBar->setSelectedIndex(_selectedIndex);
    // Before the first show nothing is installed here; viewDidLoad does it.
    if (_loaded)
        installSelected();
}

ViewController* MPTabBarController::selectedViewController() const {
    return _selectedIndex >= 0 && _selectedIndex < _viewControllers.size() ? _viewControllers[_selectedIndex]
                                                                              : nullptr;
}

void MPTabBarController::showEvent(QShowEvent* event) {
    ViewController::showEvent(event);
    if (!_loaded)
        viewDidLoad();
}

void MPTabBarController::viewDidLoad() {
    _loaded = true;
    _tabBar->setGeometry(0, kTabBarTop, MPTabBar::kWidth, height());
    _tabBar->setSelectedIndex(_selectedIndex);
    installSelected();
}

void MPTabBarController::installSelected() {
    ViewController* screen = selectedViewController();
    // Without a screen, or with the selected one already shown, nothing happens, so repeated calls
    // change nothing.
    if (!screen || _shownIndex == _selectedIndex)
        return;
    screen->setGeometry(screenArea());
    screen->viewWillAppear(false);
    screen->show();
    _shownIndex = _selectedIndex;
    rotateOnce(screen);
    screen->viewDidAppear(false);
    // The screen area starts at x 64, inside the 80-pixel strip, so the strip has to be raised
    // over the new screen.
    _tabBar->raise();
}

void MPTabBarController::rotateOnce(ViewController* screen) {
    if (_rotated.contains(screen))
        return;
    _rotated << screen;
    // Every screen hears of landscape orientation once, with a duration of 1.0; _rotated stops any
    // second call.
    screen->willAnimateRotationToInterfaceOrientation(kInterfaceOrientationLandscapeRight, 1.0);
}

void MPTabBarController::setSelectedIndex(int n) {
    if (_viewControllers.isEmpty() || n < 0 || n >= _viewControllers.size())
        return;
    // Reselecting the shown tab does nothing. Before the first show, reselecting the remembered
    // tab does nothing either.
    if (n == _selectedIndex && (_shownIndex == n || !_loaded))
        return;
    if (!_loaded) {
        // Not shown yet: remember the choice; showing the shell installs it.
        _selectedIndex = n;
        _tabBar->setSelectedIndex(n);
        return;
    }
    ViewController* old = _shownIndex >= 0 && _shownIndex < _viewControllers.size() ? _viewControllers[_shownIndex]
                                                                                     : nullptr;
    ViewController* screen = _viewControllers[n];
    // The picture is taken before anything is hidden. An old screen that is not visible gives a
    // null picture, and so no fade.
    const QPixmap oldScreen = old && old->isVisible() ? old->grab() : QPixmap();
    screen->setGeometry(screenArea());
    // The calls run will-disappear, will-appear, hide, show, did-disappear, did-appear, so each
    // screen hears "will" before its visibility changes and "did" after.
    if (old)
        old->viewWillDisappear(false);
    screen->viewWillAppear(false);
    if (old)
        old->hide();
    screen->show();
    if (old)
        old->viewDidDisappear(false);
    screen->viewDidAppear(false);
    rotateOnce(screen);
    _selectedIndex = n;
    _shownIndex = n;
    _tabBar->setSelectedIndex(n);
    _tabBar->raise();
    crossFade(oldScreen);
}

void MPTabBarController::crossFade(const QPixmap& oldScreen) {
    // A change during a running fade ends that fade at once.
    delete _fadeCover.data();
    // A null picture has nothing to fade, and any earlier cover is already gone.
    if (oldScreen.isNull())
        return;
    auto* cover = new QLabel(this);
    cover->setObjectName(QStringLiteral("tabFadeCover"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(oldScreen);
    cover->setGeometry(screenArea());
    auto* effect = new QGraphicsOpacityEffect(cover);
    effect->setOpacity(1.0);
    cover->setGraphicsEffect(effect);
    cover->show();
    cover->raise();
    _tabBar->raise();
    // Owned by the cover: whatever ends first, nothing is left pointing at
    // something gone.
    auto* fade = new QPropertyAnimation(effect, "opacity", cover);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // At the end the cover deletes itself, and with it the effect and the animation it owns;
    // _fadeCover, a QPointer, then reads null.
    connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    _fadeCover = cover;
    fade->start();
}

void MPTabBarController::viewWillAppear(bool animated) {
    // Appearance calls go only to the installed screen. Before any install _shownIndex is -1 and
    // nothing is passed on.
    if (_shownIndex >= 0)
        _viewControllers[_shownIndex]->viewWillAppear(animated);
}

void MPTabBarController::viewDidAppear(bool animated) {
    if (_shownIndex >= 0)
        _viewControllers[_shownIndex]->viewDidAppear(animated);
    _tabBar->raise();
}

void MPTabBarController::viewWillDisappear(bool animated) {
    if (_shownIndex >= 0)
        _viewControllers[_shownIndex]->viewWillDisappear(animated);
}

void MPTabBarController::viewDidDisappear(bool animated) {
    if (_shownIndex >= 0)
        _viewControllers[_shownIndex]->viewDidDisappear(animated);
}

void MPTabBarController::mpTabBarDidSelectItem(MPTabBar* tabBar, int index) {
    // screen is null for an out-of-range index and is passed to the delegate as such.
    ViewController* screen = index >= 0 && index < _viewControllers.size() ? _viewControllers[index] : nullptr;
    if (_delegate)
        _delegate->mpTabBarControllerShouldSelectViewController(this, screen);
    // Uses the strip's index, which didSelectedIndex set to index just before this callback.
    setSelectedIndex(tabBar->selectedIndex());
    // The strip marks what it was told; keep it on the screen actually shown.
    _tabBar->setSelectedIndex(_selectedIndex);
    if (_delegate)
        _delegate->mpTabBarControllerDidSelectViewController(this, screen);
}

void MPTabBarController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Tiles the background picture, or fills with flat dark grey when the picture cannot be
    // loaded.
    QPixmap tile = kit::picture(QStringLiteral("login_bg_h.png"));
    if (tile.isNull())
        p.fillRect(rect(), QColor(36, 41, 50));
    else
        p.drawTiledPixmap(rect(), tile);
}

void MPTabBarController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    _tabBar->setGeometry(0, kTabBarTop, MPTabBar::kWidth, height());
    // Only the selected screen is laid out again; the others get screenArea when they are next
    // shown.
    if (ViewController* screen = selectedViewController())
        screen->setGeometry(screenArea());
}
