/*
 * Builds a fixed-size log-in panel with two line fields and two buttons, each button routed
 * through action by its tag. The log-in button's enabled state follows canLogIn on every edit.
 * Return in the user field moves to the password, and Return in the password tries a log-in.
 * action acts at most once per panel: it sets _done, closes the panel through its form sheet or
 * deletes it, and only then hands both texts to the callback.
 */
#include "ui/microblog/PGLogInAlertView.h"

#include "ui/kit/FormSheet.h"
#include "ui/kit/Kit.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

// Builds a frameless, clearable line edit at an absolute frame, with the placeholder also serving
// as its accessible name.
QLineEdit* makeField(const QString& placeholder, const QString& name, QWidget* parent, QRect frame) {
    auto* field = new QLineEdit(parent);
    kit::nameWidget(field, name, placeholder);
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(true);
    field->setFont(kit::font(15));
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: rgb(52, 34, 0); padding: 2px 4px; }"));
    field->setGeometry(frame);
    return field;
}

}  // namespace

PGLogInAlertView::PGLogInAlertView(LogIn logIn, QWidget* parent) : QWidget(parent), _logIn(std::move(logIn)) {
    kit::nameWidget(this, QStringLiteral("logInAlertView"), QStringLiteral("微语登录"));
    resize(kWidth, kHeight);

    _userIDTextField = makeField(QStringLiteral("朗帆通行证"), QStringLiteral("userIDTextField"), this, {44, 65, 266, 28});
    // Suits an e-mail-like pass name, with no automatic capitals.
    _userIDTextField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _passwordTextField = makeField(QStringLiteral("密码"), QStringLiteral("passwordTextField"), this, {44, 98, 266, 28});
    // The sheet focuses the panel as it presents it: the user field takes
    // the keyboard then, so typing starts there.
    setFocusProxy(_userIDTextField);
    _passwordTextField->setEchoMode(QLineEdit::Password);

    _logInButton = new QPushButton(QStringLiteral("登录"), this);
    kit::nameWidget(_logInButton, QStringLiteral("logInButton"), QStringLiteral("登录"));
    kit::setTag(_logInButton, kLogInTag);
    _logInButton->setFont(kit::font(16, true));
    _logInButton->setGeometry(75, 160, 221, 36);
    _logInButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #d9822b; color: white; border-radius: 5px; }"
        "QPushButton:disabled { background: #e8c9a6; } QPushButton:focus { border: 2px solid #5a3a1e; }"));
    // Starts disabled because both fields start empty; updateLogInButton enables it once both hold
    // text.
    _logInButton->setEnabled(false);
    connect(_logInButton, &QPushButton::clicked, this, [this] { action(kLogInTag); });

    auto* closeButton = new QPushButton(QStringLiteral("取消"), this);
    kit::nameWidget(closeButton, QStringLiteral("closeButton"), QStringLiteral("取消"));
    kit::setTag(closeButton, kCloseTag);
    closeButton->setFont(kit::font(12));
    closeButton->setGeometry(326, 8, 48, 24);
    connect(closeButton, &QPushButton::clicked, this, [this] { action(kCloseTag); });

    connect(_userIDTextField, &QLineEdit::textChanged, this, &PGLogInAlertView::updateLogInButton);
    connect(_passwordTextField, &QLineEdit::textChanged, this, &PGLogInAlertView::updateLogInButton);
    // qOverload picks the no-argument setFocus, since QWidget::setFocus is overloaded.
    connect(_userIDTextField, &QLineEdit::returnPressed, _passwordTextField, qOverload<>(&QWidget::setFocus));
    // Return in the password goes through action, which still checks canLogIn, so a half-filled
    // panel ignores it.
    connect(_passwordTextField, &QLineEdit::returnPressed, this, [this] { action(kLogInTag); });
    setTabOrder(_userIDTextField, _passwordTextField);
    setTabOrder(_passwordTextField, _logInButton);
    setTabOrder(_logInButton, closeButton);
}

PGLogInAlertView* PGLogInAlertView::present(LogIn logIn) {
    auto* panel = new PGLogInAlertView(std::move(logIn));
    (new FormSheet(panel))->present();
    return panel;
}

bool PGLogInAlertView::canLogIn() const {
    return !_userIDTextField->text().isEmpty() && !_passwordTextField->text().isEmpty();
}

void PGLogInAlertView::updateLogInButton() { _logInButton->setEnabled(canLogIn()); }

void PGLogInAlertView::action(int tag) {
    // After the first log-in or close, every later call does nothing.
    if (_done)
        return;
    if (tag == kLogInTag) {
        if (!canLogIn())
            return;
        // One log-in per panel: the panel is gone before a second click lands.
        _done = true;
        const std::string user = _userIDTextField->text().toStdString();
        const std::string password = _passwordTextField->text().toStdString();
        // The callback and both texts are taken into locals before close, so the callback runs
        // from values that no longer depend on the panel.
        LogIn logIn = std::move(_logIn);
        close();
        if (logIn)
            logIn(user, password);
        return;
    }
    // Any other tag is ignored and leaves the panel open.
    if (tag == kCloseTag) {
        _done = true;
        close();
    }
}

// Inside a form sheet, the sheet dismisses the panel; a panel shown any other way deletes itself
// when control returns to the event loop.
void PGLogInAlertView::close() {
    if (auto* sheet = qobject_cast<FormSheet*>(parentWidget()))
        sheet->dismiss();
    else
        deleteLater();
}

// Focus goes to the user field on each show, not only the first.
void PGLogInAlertView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _userIDTextField->setFocus();
}

void PGLogInAlertView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xf7, 0xf3, 0xec));
    p.setPen(QPen(QColor(0xc8, 0xb4, 0x9a), 2));
    // Inset by one point so the 2-point border is not clipped at the widget's edges.
    p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 10, 10);
    p.setPen(QColor(0x5a, 0x3a, 0x1e));
    p.setFont(kit::font(18, true));
    p.drawText(QRect(0, 16, width(), 36), Qt::AlignCenter, QStringLiteral("登录朗帆微语"));
}
