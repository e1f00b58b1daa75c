/*
 * Shows a video thread's comments a page at a time in a scroll area, and posts new comments and
 * replies to that thread. Every page load goes through requestPage, and its answer is dropped
 * unless the _generation it captured still matches. reset and refresh raise that counter, so
 * answers for an earlier video or an earlier page 1 are ignored. _pageNum and _willShowNextPage
 * hold the paging state: setNextCommentPage advances the page, pageFailed steps it back, and
 * appendComments or an empty page ends the load. A successful post or reply goes through submit
 * and then reloads page 1 through refresh.
 */
#include "ui/browse/detail/VideoCommentsView.h"

#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "app/content/WebApi.h"
#include "app/microblog/PGEngine.h"
#include "platform/RunLoop.h"
#include "ui/browse/detail/CommentCellView.h"
#include "ui/browse/detail/ReplyCommentViewController.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/kit/Toast.h"
#include "ui/kit/WaitingView.h"
#include "ui/kit/ScreenHost.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// kMore is the footer's idle label and kLoading its label while a next page is on the way;
// appendComments and pageFailed put kMore back.
const char* kHint = "请输入评论内容";
const char* kMore = "上拉显示更多";
const char* kLoading = "正在显示更多";

// What the user submitted answers here: on the main thread, whether or not
// the screen that sent it still exists, so the outcome is always told.
class SubmitReceiver : public AsyncRequestDelegate {
public:
    explicit SubmitReceiver(std::function<void(bool)> done) : _done(std::move(done)) {}
    void requestComplete(const RequestResult& result, int) override {
        // Success needs the result to hold an int equal to zero; a result holding any other
        // alternative, or another int, reports failure.
        const int* code = std::get_if<int>(&result);
        const bool ok = code && *code == 0;
        platform::runOnMain([done = _done, ok] { done(ok); });
    }
    void requestError(const Text&, int) override {
        platform::runOnMain([done = _done] { done(false); });
    }

private:
    std::function<void(bool)> _done;
};

// Builds the plain button used for the header, the footer and the send button; the parent decides
// where it lives, and the footer is parented to _rows so it scrolls below the comments.
QPushButton* flatButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    kit::nameWidget(b, name, text);
    b->setFont(kit::font(14));
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #efe6d8; border: 1px solid #c8b49a; color: #5a3a1e; }"
        "QPushButton:focus { border: 2px solid #d9822b; }"));
    return b;
}

}  // namespace

VideoCommentsView::VideoCommentsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("commentView"));
    resize(kWidth, 644);
    _header = flatButton(QStringLiteral("下拉可以刷新"), QStringLiteral("commentHeader"), this);
    _header->setGeometry(0, 0, kWidth, 28);
    kit::setTag(_header, -1);
    connect(_header, &QPushButton::clicked, this, &VideoCommentsView::refresh);

    _list = new QScrollArea(this);
    _list->setObjectName(QStringLiteral("commentList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setGeometry(0, 30, kWidth, 566);
    // _rows has no layout: layoutRows moves each row and the footer by hand and sizes _rows
    // itself.
    _rows = new QWidget;
    _rows->setObjectName(QStringLiteral("commentRows"));
    _list->setWidget(_rows);
    _list->viewport()->installEventFilter(this);
    _footer = flatButton(QString::fromUtf8(kMore), QStringLiteral("commentFooter"), _rows);
    kit::setTag(_footer, -2);
    // A click while a next page is already loading is ignored, so one load cannot be asked for
    // twice.
    connect(_footer, &QPushButton::clicked, this, [this] {
        if (!_willShowNextPage)
            setNextCommentPage();
    });
    // value > 0 keeps a list too short to scroll (maximum 0) from paging by itself. The footer
    // check stops paging after the last page, which hides it. The loading flag stops repeated
    // valueChanged signals at the bottom from advancing more than one page per load.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The list reached its bottom: the next page, once.
        if (value > 0 && value >= _list->verticalScrollBar()->maximum() && _footer->isVisible() && !_willShowNextPage)
            setNextCommentPage();
    });

    // Enter in this line and a click on the send button both end in sendComment.
    _commentTextView = new QLineEdit(this);
    kit::nameWidget(_commentTextView, QStringLiteral("commentTextView"), QString::fromUtf8(kHint));
    _commentTextView->setPlaceholderText(QString::fromUtf8(kHint));
    _commentTextView->setFont(kit::font(15));
    _commentTextView->setGeometry(0, 602, kWidth - 70, 36);
    connect(_commentTextView, &QLineEdit::returnPressed, this, &VideoCommentsView::sendComment);
    _sendButton = flatButton(QStringLiteral("发送"), QStringLiteral("sendCommentButton"), this);
    _sendButton->setGeometry(kWidth - 64, 602, 64, 36);
    connect(_sendButton, &QPushButton::clicked, this, &VideoCommentsView::sendComment);

    _spinner = new WaitingView(WaitingView::Gray, this);
    // Centres the spinner horizontally: its left edge is half of what remains of kWidth after its
    // own size.
    _spinner->move((kWidth - WaitingView::kSize) / 2, 200);
    _spinner->hide();
}

// Raising _generation first makes any page still in flight for the previous video drop its answer.
// Clearing the thread ids makes requestPage and sendComment refuse until setThread supplies new
// ones. Clearing _opened keeps setThread from loading before open.
void VideoCommentsView::reset(bool isProgram) {
    ++_generation;
    _isProgram = isProgram;
    _channel.clear();
    _newsid.clear();
    _shareText.clear();
    _pageNum = 1;
    _willShowNextPage = false;
    _opened = false;
    kit::cleanView(_rows, false);
    _footer->setText(QString::fromUtf8(kMore));
    _footer->show();
    layoutRows();
    setSpinner(false);
}

// The detail can arrive after open(), whose requestPage returned early without ids. The page is
// therefore loaded here, but only when the side is open, nothing is listed yet and no load is
// running.
void VideoCommentsView::setThread(const std::string& channel, const std::string& newsid, const QString& shareText) {
    _channel = channel;
    _newsid = newsid;
    _shareText = shareText;
    if (_opened && rowCount() == 0 && !_willShowNextPage)
        requestPage();
}

// A programme's thread is never loaded. Every other open starts again from page 1 and clears the
// rows already listed.
void VideoCommentsView::open() {
    _opened = true;
    if (_isProgram)
        return;
    _pageNum = 1;
    kit::cleanView(_rows, false);
    _footer->show();
    _footer->setText(QString::fromUtf8(kMore));
    layoutRows();
    requestPage();
}

// This does nothing for a programme or before the channel is known. Raising _generation keeps a
// page still in flight from appending to the fresh list, and the spinner shows during the
// one-second wait.
void VideoCommentsView::refresh() {
    if (_isProgram || _channel.empty())
        return;
    ++_generation;
    _pageNum = 1;
    _willShowNextPage = false;
    kit::cleanView(_rows, false);
    _footer->show();
    layoutRows();
    setSpinner(true);
    // The service files a new comment a moment after it answers.
    QTimer::singleShot(1000, this, [this] { requestPage(); });
}

void VideoCommentsView::setNextCommentPage() {
    if (_channel.empty() || _newsid.empty())
        return;
    // The flag is set before the request goes out, so the scroll, footer and End-key triggers stay
    // quiet until appendComments, the empty-page branch or pageFailed clears it. For example,
    // _pageNum goes from 1 to 2 here, and back to 1 if the page fails.
    _willShowNextPage = true;
    _footer->setText(QString::fromUtf8(kLoading));
    ++_pageNum;
    requestPage();
}

void VideoCommentsView::requestPage() {
    if (_channel.empty() || _newsid.empty())
        return;
    setSpinner(true);
    WebApi::getCommentInfo(
        22, _channel, _newsid, _pageNum,
        RequestReceiver<VideoCommentsView>::make(
            this,
            [generation = _generation](VideoCommentsView* self, const RequestResult& r, int) {
                // Each receiver keeps the generation that was current when it was made. For
                // example, a request sent at generation 3 is followed by reset, which makes it 4;
                // its answer then sees 3 ≠ 4 and does nothing.
                if (generation == self->_generation)
                    self->pageArrived(r);
            },
            [generation = _generation](VideoCommentsView* self, const Text&, int) {
                if (generation == self->_generation)
                    self->pageFailed();
            }),
        kPageContext);
}

// An answer that is not a comment list is handled as a failure.
void VideoCommentsView::pageArrived(const RequestResult& result) {
    const auto* comments = std::get_if<CommentList>(&result);
    if (!comments) {
        pageFailed();
        return;
    }
    // An empty list means the thread has no further page. Hiding the footer turns off the scroll
    // and End-key triggers, which both require it to be visible.
    if (comments->empty()) {
        Toast::show(QStringLiteral("没有更多评论"), Toast::Centre);
        _willShowNextPage = false;
        _footer->hide();
        setSpinner(false);
        layoutRows();
        return;
    }
    appendComments(*comments);
}

void VideoCommentsView::pageFailed() {
    // The page did not come: the same page is asked for next time.
    setSpinner(false);
    // Only a next-page load steps back, so a failed page 1 stays 1. For example, a failed load of
    // page 3 leaves _pageNum at 2, and the next trigger asks for page 3 again.
    if (_willShowNextPage && _pageNum > 1)
        --_pageNum;
    _willShowNextPage = false;
    _footer->setText(QString::fromUtf8(kMore));
}

// The QPointer lets a row's reply callback do nothing once this view has been destroyed; null
// entries in the list are skipped.
void VideoCommentsView::appendComments(const CommentList& comments) {
    QPointer<VideoCommentsView> self(this);
    for (const CommentPtr& comment : comments) {
        if (!comment)
            continue;
        auto* row = new CommentCellView(_rows);
        row->showComment(comment, [self](const CommentPtr& c) {
            if (self)
                self->showReplyCommentView(c);
        });
        row->show();
    }
    _footer->show();
    _footer->setText(QString::fromUtf8(kMore));
    layoutRows();
    setSpinner(false);
    _willShowNextPage = false;
}

// Stacks the rows top to bottom by their own heights and puts the 36-high footer under the last
// row. For example, rows of 80 and 120 put the footer at y 200 and give a content height of 236,
// raised to the viewport's height if that is taller so the area fills.
void VideoCommentsView::layoutRows() {
    int y = 0;
    for (CommentCellView* row : _rows->findChildren<CommentCellView*>(Qt::FindDirectChildrenOnly)) {
        row->move(0, y);
        y += row->height();
    }
    _footer->setGeometry(0, y, CommentCellView::kWidth, 36);
    // isHidden reports only an explicit hide, so the footer's room still counts while the whole
    // view is not yet on screen and isVisible is false.
    if (_footer->isVisible() || !_footer->isHidden())
        y += 36;
    _rows->resize(CommentCellView::kWidth, std::max(y, _list->viewport()->height()));
}

int VideoCommentsView::rowCount() const {
    return int(_rows->findChildren<CommentCellView*>(Qt::FindDirectChildrenOnly).size());
}

QString VideoCommentsView::footerText() const { return _footer->text(); }
bool VideoCommentsView::isFooterShown() const { return !_footer->isHidden(); }

// raise keeps the spinner above the rows and the footer, which were created later.
void VideoCommentsView::setSpinner(bool on) {
    _spinner->setVisible(on);
    on ? _spinner->startAnimating() : _spinner->stopAnimating();
    if (on)
        _spinner->raise();
}

std::string VideoCommentsView::encodedText(const QString& text) {
    return Utility::URLEncodedString(text.toStdString());
}

// The token is empty when there is no host or no engine.
std::string VideoCommentsView::accessToken() const {
    auto* host = BrowseHost::host();
    PGEngine* engine = host ? host->pelgoEngine() : nullptr;
    return engine ? engine->accessToken : std::string();
}

// Returns false after opening the log-in panel, so the caller stops where it is.
bool VideoCommentsView::ensureLoggedIn() {
    auto* host = BrowseHost::host();
    PGEngine* engine = host ? host->pelgoEngine() : nullptr;
    if (engine && engine->isLoggedIn())
        return true;
    if (host)
        host->showLoginView();
    return false;
}

// done is moved into a SubmitReceiver, which calls it on the main thread with the outcome.
void VideoCommentsView::submit(const std::string& url, int context, std::function<void(bool)> done) {
    WebApi::submit(Text(url), {}, 25, std::make_shared<SubmitReceiver>(std::move(done)), context);
}

// The log-in check comes before the emptiness check so the typed text stays in the line. Text that
// is only whitespace counts as empty.
void VideoCommentsView::sendComment() {
    if (!ensureLoggedIn())
        return;  // the text stays for after the log-in
    const QString text = _commentTextView->text();
    if (text.trimmed().isEmpty()) {
        Toast::show(QStringLiteral("内容不能为空"), Toast::Centre);
        return;
    }
    if (_channel.empty() || _newsid.empty()) {
        Toast::show(QStringLiteral("发送失败"), Toast::Centre);
        return;
    }
    QPointer<VideoCommentsView> self(this);
    // While the view lives, the toast gets no explicit parent. Once the view is gone, the toast
    // goes to the window that held it, if that window still exists.
    QPointer<QWidget> window = this->window();
    submit(Setting::getSendCommentUrl(_channel, _newsid, encodedText(text), accessToken()), kSendContext,
           [self, window](bool ok) {
               Toast::show(ok ? QStringLiteral("发送成功") : QStringLiteral("发送失败"), Toast::Centre,
                           self ? nullptr : window.data());
               // A successful post reloads page 1 through refresh, which waits a second before
               // asking.
               if (ok && self)
                   self->refresh();
           });
    // The line is cleared as soon as the request goes out, before the answer comes back.
    _commentTextView->clear();
    _commentTextView->clearFocus();
}

// A null comment, or a user who is not logged in, gets no reply sheet; _shareText goes along for
// the sheet's sharing.
void VideoCommentsView::showReplyCommentView(const CommentPtr& comment) {
    if (!comment || !ensureLoggedIn())
        return;
    ReplyCommentViewController::present(comment, this, _shareText);
}

void VideoCommentsView::sendReply(const CommentPtr& parent, const QString& text) {
    if (!parent || _channel.empty() || _newsid.empty()) {
        Toast::show(QStringLiteral("回复失败"), Toast::Centre);
        return;
    }
    QPointer<VideoCommentsView> self(this);
    // The parent's commentMid names the comment being answered; both texts are encoded the same
    // way as in sendComment.
    submit(Setting::getReplyCommentUrl(_channel, _newsid, textOrEmpty(parent->commentMid), encodedText(text),
                                       accessToken()),
           kReplyContext, [self](bool ok) {
               Toast::show(ok ? QStringLiteral("回复成功") : QStringLiteral("回复失败"), Toast::Centre);
               if (ok && self)
                   self->refresh();
           });
}

// F5 reloads page 1. End loads the next page under the same conditions as reaching the list's
// bottom. Every other key goes on to QWidget.
void VideoCommentsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    if (event->key() == Qt::Key_End && _footer->isVisible() && !_willShowNextPage) {
        setNextCommentPage();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool VideoCommentsView::eventFilter(QObject* watched, QEvent* event) {
    return QWidget::eventFilter(watched, event);
}
