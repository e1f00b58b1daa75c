// The microblog log-in panel: user name and password, a log-in button that
// is enabled only while both hold text, and a close button. Logging in hands
// both texts to the caller once and closes the panel; closing it (button or
// Esc) never logs in. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

class PGLogInAlertView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 384;
    static constexpr int kHeight = 217;
    static constexpr int kLogInTag = 10;
    static constexpr int kCloseTag = 11;

    using LogIn = std::function<void(const std::string& userID, const std::string& password)>;

    explicit PGLogInAlertView(LogIn logIn, QWidget* parent = nullptr);

    // Shows a panel in a form sheet over the window.
    static PGLogInAlertView* present(LogIn logIn);

    // The buttons' action, told apart by tag.
    void action(int tag);
    bool canLogIn() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateLogInButton();
    void close();

    LogIn _logIn;
    QLineEdit* _userIDTextField;
    QLineEdit* _passwordTextField;
    QPushButton* _logInButton;
    bool _done = false;
};
