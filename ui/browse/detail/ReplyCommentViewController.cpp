/*
 * Builds the reply sheet at a fixed 450 by 300 and wires it up. Typing updates the counter and the
 * reply button, and Return or Enter in the text sends, as the reply button does. present puts a
 * new sheet in a FormSheet and focuses the text. replyButton passes a non-empty reply to the
 * comments view, shares once when the box is ticked, and closes. close dismisses the parent
 * FormSheet, or deletes the sheet when its parent is not one.
 */
#include "ui/browse/detail/ReplyCommentViewController.h"

#include "app/content/WebImageApi.h"
#include "ui/browse/cells/ImageReceiver.h"
#include "ui/browse/detail/VideoCommentsView.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/FormSheet.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Toast.h"
#include "ui/microblog/MicroblogPost.h"
#include "ui/microblog/PostLengthCounter.h"
#include "ui/kit/ScreenHost.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

ReplyCommentViewController::ReplyCommentViewController(const CommentPtr& comment, VideoCommentsView* parentController,
                                                       const QString& shareText, QWidget* parent)
    : QWidget(parent), _comment(comment), _parentController(parentController), _videoInfoForShared(shareText) {
    kit::nameWidget(this, QStringLiteral("replyCommentViewController"), QStringLiteral("回复评论"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ReplyCommentViewController { background: #f7f3ec; border: 1px solid #c8b49a; }"));
    resize(kWidth, kHeight);
    const QString user = QString::fromStdString(textOrEmpty(comment->commentUsername));

    // Back sits at the left and reply at the right (376 + 64 ends at 440, leaving 10 of the 450),
    // with the title centred between them.
    QPushButton* back = MicroblogPost::sheetButton(QStringLiteral("返回"), QStringLiteral("backButton"), this, {10, 8, 64, 32});
    connect(back, &QPushButton::clicked, this, &ReplyCommentViewController::backButton);
    auto* title = new QLabel(QStringLiteral("回复评论"), this);
    title->setFont(kit::font(17, true));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(84, 8, 282, 32);
    _replayButton = MicroblogPost::sheetButton(QStringLiteral("回复"), QStringLiteral("replyButton"), this, {376, 8, 64, 32});
    connect(_replayButton, &QPushButton::clicked, this, &ReplyCommentViewController::replyButton);

    auto* avatar = new QLabel(this);
    avatar->setScaledContents(true);
    avatar->setStyleSheet(QStringLiteral("background: #e4dccf;"));
    avatar->setGeometry(10, 50, 36, 36);
    // The avatar is downloaded only when the picture address is not empty; otherwise it keeps its
    // plain background.
    const std::string picture = Comment::getPicUrl(textOrEmpty(comment->thumbnailUrl));
    if (!picture.empty())
        WebImageApi::downloadImage(Text(picture),
                                   ImageReceiver<QLabel>::make(avatar, [](QLabel* label, const QImage& image, int) {
                                       label->setPixmap(QPixmap::fromImage(image));
                                   }),
                                   21);
    auto* detail = new QLabel(QStringLiteral("%1: %2").arg(user, QString::fromStdString(textOrEmpty(comment->commentDetail))),
                              this);
    detail->setObjectName(QStringLiteral("commentDetail"));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    detail->setFont(kit::font(14));
    detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detail->setGeometry(54, 50, 386, 52);

    // A reply equal to this pre-fill counts as empty, both for the button and when sending.
    _prefill = QStringLiteral("回复@%1:").arg(user);
    _replayContentView = new QPlainTextEdit(this);
    kit::nameWidget(_replayContentView, QStringLiteral("replyContentView"), QStringLiteral("回复内容"));
    _replayContentView->setFont(kit::font(15));
    _replayContentView->setStyleSheet(QStringLiteral("color: black; background: white;"));
    _replayContentView->setGeometry(10, 108, 430, 140);
    _replayContentView->setPlainText(_prefill);
    // Places the cursor after the pre-fill, so typing continues it.
    _replayContentView->moveCursor(QTextCursor::End);
    // The filter catches Return and Enter before the editor can insert a line break.
    _replayContentView->installEventFilter(this);
    setFocusProxy(_replayContentView);  // typing goes into the reply as the sheet opens
    connect(_replayContentView, &QPlainTextEdit::textChanged, this, &ReplyCommentViewController::textChanged);

    _shareButton = new QCheckBox(QStringLiteral("同时分享到微语"), this);
    kit::nameWidget(_shareButton, QStringLiteral("shareCheckBox"), QStringLiteral("同时分享到微语"));
    _shareButton->setFont(kit::font(14));
    _shareButton->setGeometry(10, 258, 200, 30);
    _numLable = new PostLengthCounter(QStringLiteral("numLabel"), this, {340, 258, 100, 30});
    setTabOrder(_replayContentView, _shareButton);
    setTabOrder(_shareButton, _replayButton);
    // Called once here so the counter and the button start in step with the pre-fill; with only
    // the pre-fill, the button starts disabled.
    textChanged();
}

ReplyCommentViewController* ReplyCommentViewController::present(const CommentPtr& comment,
                                                                VideoCommentsView* parentController,
                                                                const QString& shareText) {
    // Made without a parent. close then looks for a FormSheet as its parent widget, to dismiss it.
    auto* screen = new ReplyCommentViewController(comment, parentController, shareText);
    (new FormSheet(screen))->present();
    // Focus is set after present, once the sheet is up.
    screen->_replayContentView->setFocus();
    return screen;
}

int ReplyCommentViewController::remaining() const {
    return PostLengthCounter::remaining(_replayContentView->toPlainText());
}

bool ReplyCommentViewController::isShare() const { return _shareButton->isChecked(); }

void ReplyCommentViewController::textChanged() {
    const QString text = _replayContentView->toPlainText();
    // Over the limit the counter turns red, but the reply still goes: the
    // service decides on its length.
    _numLable->count(text);
    // Enabled only for text that is neither empty nor just the pre-fill. Deleting the pre-fill
    // completely also disables it.
    _replayButton->setEnabled(!text.isEmpty() && text != _prefill);
}

void ReplyCommentViewController::replyButton() {
    const QString text = _replayContentView->toPlainText();
    // Checked again because Return and Enter reach this through the event filter, whatever the
    // button's enabled state.
    const bool empty = text.isEmpty() || text == _prefill;
    if (empty) {
        Toast::show(QStringLiteral("回复内容不能为空"), Toast::Centre);
    } else if (_parentController) {
        _parentController->sendReply(_comment, text);
    }
    // The share is the user's own wish, made whether or not the reply went.
    if (_shareButton->isChecked())
        shareOnce();
    // After an empty reply the sheet stays open with the toast, so the user can write one.
    if (!empty)
        close();
}

void ReplyCommentViewController::shareOnce() {
    auto* host = BrowseHost::host();
    // With no host, no engine or no share text nothing is posted, and _shared stays false, so a
    // later send may still post.
    if (_shared || !host || !host->pelgoEngine() || _videoInfoForShared.isEmpty())
        return;
    // Set before posting, so a second send from this sheet posts nothing more.
    _shared = true;
    MicroblogPost::send(host->pelgoEngine(), _videoInfoForShared.toStdString(), {});
}

void ReplyCommentViewController::backButton() { close(); }

void ReplyCommentViewController::close() {
    // Inside a FormSheet the sheet is dismissed; a sheet shown any other way deletes itself after
    // the current event.
    if (auto* sheet = qobject_cast<FormSheet*>(parentWidget()))
        sheet->dismiss();
    else
        deleteLater();
}

bool ReplyCommentViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _replayContentView && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return or Enter sends whatever modifiers are held, and the event is swallowed, so the
        // reply can never get a typed line break.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            replyButton();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
