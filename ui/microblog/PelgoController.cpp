/*
 * Shows a compose sheet for a microblog post: a text editor seeded with the given text, a length
 * counter, and cancel, clear and share buttons. Every edit recounts the text and enables share
 * only while the count is not negative. Share checks the length, then empty text, then the log-in.
 * It then hands the text to MicroblogPost::send and closes at once, and the outcome appears later
 * as a toast over the opener's window. Page analytics begin on the first show and end in the
 * destructor.
 */
#include "ui/microblog/PelgoController.h"

#include "app/microblog/PGEngine.h"
#include "app/services/Analytics.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/FormSheet.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Toast.h"
#include "ui/microblog/MicroblogPost.h"
#include "ui/microblog/PostLengthCounter.h"
#include "ui/kit/ScreenHost.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
const char* kPage = "微语分享";
}  // namespace

PelgoController::PelgoController(const QString& text, QWidget* parent) : QWidget(parent) {
    kit::nameWidget(this, QStringLiteral("pelgoController"), QStringLiteral("分享到微语"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("PelgoController { background: #f7f3ec; border: 1px solid #c8b49a; }"));
    resize(kWidth, kHeight);

    QPushButton* cancel = MicroblogPost::sheetButton(QStringLiteral("取消"), QStringLiteral("cancelButton"), this, {10, 8, 64, 32});
    connect(cancel, &QPushButton::clicked, this, &PelgoController::cancelButtonClicked);
    auto* title = new QLabel(QStringLiteral("分享到微语"), this);
    title->setFont(kit::font(17, true));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(84, 8, 282, 32);
    _shareButton = MicroblogPost::sheetButton(QStringLiteral("分享"), QStringLiteral("shareButton"), this, {376, 8, 64, 32});
    connect(_shareButton, &QPushButton::clicked, this, &PelgoController::shareButtonClicked);

    _wordTextView = new QPlainTextEdit(this);
    kit::nameWidget(_wordTextView, QStringLiteral("wordTextView"), QStringLiteral("微语内容"));
    _wordTextView->setFont(kit::font(16));
    _wordTextView->setStyleSheet(QStringLiteral("color: black; background: white;"));
    _wordTextView->setGeometry(10, 48, 430, 206);
    _wordTextView->setPlainText(text);
    // The filter turns Return into a move to the share button.
    _wordTextView->installEventFilter(this);
    setFocusProxy(_wordTextView);  // typing goes into the text as the sheet opens
    connect(_wordTextView, &QPlainTextEdit::textChanged, this, &PelgoController::calculateTextLength);

    _wordLengthLabel = new PostLengthCounter(QStringLiteral("wordLengthLabel"), this, {300, 262, 80, 30});
    _clearTextButton = MicroblogPost::sheetButton(QStringLiteral("清除"), QStringLiteral("clearTextButton"), this, {388, 262, 52, 30});
    connect(_clearTextButton, &QPushButton::clicked, this, &PelgoController::clearText);
    setTabOrder(_wordTextView, _shareButton);
    // Runs once so the counter and the share button match the seeded text before any edit.
    calculateTextLength();
}

PelgoController::~PelgoController() {
    // The end is logged only after a begin, so a sheet that was never shown logs nothing.
    if (_pageBegun)
        Analytics::endLogPageView(kPage);
}

void PelgoController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show begins the page view, so hiding and showing again counts once.
    if (!_pageBegun) {
        _pageBegun = true;
        Analytics::beginLogPageView(kPage);
    }
    _wordTextView->setFocus();
}

PelgoController* PelgoController::present(const QString& text, QWidget* opener) {
    auto* screen = new PelgoController(text);
    // The opener only supplies the window the outcome toast appears over.
    screen->_opener = opener;
    auto* sheet = new FormSheet(screen);
    sheet->present();
    return screen;
}

QString PelgoController::text() const { return _wordTextView->toPlainText(); }

int PelgoController::remaining() const { return PostLengthCounter::remaining(text()); }

// A negative remaining count means the text is over the limit; exactly zero still shares.
bool PelgoController::canShare() const { return remaining() >= 0; }

void PelgoController::calculateTextLength() {
    // Enabled while the count is zero or more, the same bound canShare applies.
    _shareButton->setEnabled(_wordLengthLabel->count(text()) >= 0);
}

void PelgoController::clearText() {
    _wordTextView->clear();
    calculateTextLength();
}

void PelgoController::close() {
    if (auto* sheet = qobject_cast<FormSheet*>(parentWidget()))
        sheet->dismiss();
    else
        deleteLater();
}

void PelgoController::cancelButtonClicked() { close(); }

void PelgoController::shareButtonClicked() {
    if (!canShare())
        return;
    const QString content = text();
    if (content.isEmpty()) {
        (new AlertView(QStringLiteral("朗帆微语"), QStringLiteral("请输入微语内容"), nullptr, QStringLiteral("确定")))->show();
        return;
    }
    auto* host = BrowseHost::host();
    PGEngine* engine = host ? host->pelgoEngine() : nullptr;
    // An expired authorization is treated like being logged out, and the sheet stays open with its
    // text.
    if (!engine || !engine->isLoggedIn() || engine->isAuthorizeExpired()) {
        // Keep the text: the user logs in and shares again.
        if (host)
            host->showLoginView();
        return;
    }
    // The opener may be gone when the outcome arrives. The QPointer then reads null, and the toast
    // falls back to the alert host window.
    QPointer<QWidget> opener = _opener;
    MicroblogPost::send(engine, content.toStdString(), [opener](MicroblogPost::Outcome outcome) {
        const QString message = outcome == MicroblogPost::Outcome::Sent ? QStringLiteral("微语发送成功!")
                                                                        : QStringLiteral("微语发送失败!");
        Toast::show(message, Toast::Centre, opener ? opener->window() : nullptr);
    });
    // Closes without waiting for the answer; the callback captures nothing of this sheet.
    close();
}

bool PelgoController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _wordTextView && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Catches both the main Return key and the keypad Enter key.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A return never goes into the post: it leaves the text.
            _shareButton->setFocus();
            return true;
        }
    }
    // Other keys, other events and other watched objects go on to the base filter.
    return QWidget::eventFilter(watched, event);
}
