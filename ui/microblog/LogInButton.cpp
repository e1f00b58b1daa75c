#include "LogInButton.h"

#include "VexaVideoHDAppDelegate.h"
#include "microblog/PGEngine.h"
#include "ui/browse/BrowseHost.h"
#include "ui/kit/AlertView.h"

#include <QPointer>

namespace {
// How often a shown button looks at the state: a log-in ends on a request
// thread's answer, which the screens otherwise never hear of.
constexpr int kWatchMs = 1000;
}  // namespace

LogInButton::LogInButton(const QString& logInTitle, const QString& logOutTitle, QWidget* parent)
    : QPushButton(logInTitle, parent), _logInTitle(logInTitle), _logOutTitle(logOutTitle) {
    _watch.setInterval(kWatchMs);
    connect(&_watch, &QTimer::timeout, this, &LogInButton::refresh);
    connect(this, &QPushButton::clicked, this, &LogInButton::logInOrOut);
    refresh();
}

bool LogInButton::isLoggedIn() {
    VexaVideoHDAppDelegate* delegate = BrowseHost::delegate();
    return delegate && delegate->pelgoEngine() && delegate->pelgoEngine()->isLoggedIn();
}

void LogInButton::refresh() {
    const QString& title = isLoggedIn() ? _logOutTitle : _logInTitle;
    setText(title);
    setAccessibleName(title);
}

void LogInButton::logInOrOut() {
    VexaVideoHDAppDelegate* delegate = BrowseHost::delegate();
    if (!delegate || !delegate->pelgoEngine())
        return;
    if (!delegate->pelgoEngine()->isLoggedIn()) {
        delegate->showLoginView();
        return;
    }
    QPointer<LogInButton> self = this;
    (new AlertView(QString(), QStringLiteral("您确定注销吗?"),
                   [self](AlertView*, int button) {
                       VexaVideoHDAppDelegate* d = BrowseHost::delegate();
                       if (button != 0 || !d || !d->pelgoEngine())
                           return;
                       d->pelgoEngine()->logOut();
                       (new AlertView(QString(), QStringLiteral("已注销!"), {}, QStringLiteral("确定")))->show();
                       if (self)
                           self->refresh();
                   },
                   QStringLiteral("确定"), {QStringLiteral("取消")}))
        ->show();
}

void LogInButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    refresh();
    _watch.start();
}

void LogInButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    _watch.stop();
}
