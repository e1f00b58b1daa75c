// The microblog log-in / log-out button of the first page and the detail
// screen. Its title follows the engine's state whichever way that changed
// (a log-in through the panel, a log-out on another screen, a token found
// expired): one title while logged out, another while logged in, read when
// the button is shown and whenever the application says the log-in state
// changed. A click asks
// "您确定注销吗?" and logs out when logged in, and opens the log-in panel
// otherwise. Main thread only.
#pragma once

#include <QPushButton>

class LogInButton : public QPushButton {
    Q_OBJECT
public:
    LogInButton(const QString& logInTitle, const QString& logOutTitle, QWidget* parent);
    ~LogInButton() override;

    static bool isLoggedIn();
    // Reads the state now and shows its title.
    void refresh();
    // What a click does: the log-out question when logged in, else the log-in panel.
    void logInOrOut();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString _logInTitle;
    QString _logOutTitle;
};
