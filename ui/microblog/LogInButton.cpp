/*
 * Keeps a button's title in step with the microblog engine's log-in state. It rereads that state
 * on construction, on every show and on each log-in-state notification. A click opens the host's
 * log-in panel or asks before logging out. The observer added in the constructor is removed in the
 * destructor, keyed by this button.
 */
#include "ui/microblog/LogInButton.h"

#include "app/content/Notifications.h"
#include "app/microblog/PGEngine.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/ScreenHost.h"

#include <QPointer>

LogInButton::LogInButton(const QString& logInTitle, const QString& logOutTitle, QWidget* parent)
    : QPushButton(logInTitle, parent), _logInTitle(logInTitle), _logOutTitle(logOutTitle) {
    connect(this, &QPushButton::clicked, this, &LogInButton::logInOrOut);
    // A delivery already under way may still reach a button deleted by an
    // earlier observer: the guard keeps it from a dead one.
    QPointer<LogInButton> self = this;
    platform::NotificationCenter::defaultCenter().addObserver(this, Notifications::kLogInStateChanged,
                                                              [self](const platform::Notification&) {
                                                                  if (self)
                                                                      self->refresh();
                                                              });
    refresh();
}

LogInButton::~LogInButton() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// False when there is no host or no engine yet, so before launch the button carries the log-in
// title.
bool LogInButton::isLoggedIn() {
    ScreenHost* host = BrowseHost::host();
    return host && host->pelgoEngine() && host->pelgoEngine()->isLoggedIn();
}

void LogInButton::refresh() {
    const QString& title = isLoggedIn() ? _logOutTitle : _logInTitle;
    setText(title);
    setAccessibleName(title);
}

void LogInButton::logInOrOut() {
    ScreenHost* host = BrowseHost::host();
    // Before launch there is no engine, and a click does nothing.
    if (!host || !host->pelgoEngine())
        return;
    if (!host->pelgoEngine()->isLoggedIn()) {
        host->showLoginView();
        return;
    }
    // The log-out's notification retitles this button and every other one.
    (new AlertView(QString(), QStringLiteral("您确定注销吗?"),
                   [](AlertView*, int button) {
                       // The host is looked up again when the alert answers, because the answer
                       // can come well after the click. Only answer 0 logs out; any other answer,
                       // or a missing engine, leaves the log-in as it is.
                       ScreenHost* current = BrowseHost::host();
                       if (button != 0 || !current || !current->pelgoEngine())
                           return;
                       current->pelgoEngine()->logOut();
                       (new AlertView(QString(), QStringLiteral("已注销!"), {}, QStringLiteral("确定")))->show();
                   },
                   QStringLiteral("确定"), {QStringLiteral("取消")}))
        ->show();
}

// Refreshing on every show makes the title match the engine whenever the button becomes visible.
void LogInButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    refresh();
}
