// The comment side of the detail screen: the comments of the video's thread
// page by page (the next page when the list reaches its bottom or its footer
// is clicked, page 1 again from the header or F5), a line to write a comment
// (Enter sends) and the reply sheet of each row. Posting needs the
// microblog log-in; without it the log-in panel shows and the text stays.
// What the user sends goes out as a submission: it reaches the service or
// the user is told it failed. Main thread only.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "app/content/Comment.h"

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class WaitingView;

class VideoCommentsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageContext = 11;
    static constexpr int kSendContext = 12;
    static constexpr int kReplyContext = 20;
    // Rows of 316 points and the list's scroll bar beside them.
    static constexpr int kWidth = 332;

    explicit VideoCommentsView(QWidget* parent = nullptr);

    // A new video: nothing loaded; a programme has no comments.
    void reset(bool isProgram);
    // The video's thread, known once its detail arrived; `shareText` is what
    // a reply shares to the microblog.
    void setThread(const std::string& channel, const std::string& newsid, const QString& shareText);
    // The comment side was chosen: page 1 when the thread is known.
    void open();
    void refresh();
    void setNextCommentPage();
    void sendComment();
    void showReplyCommentView(const CommentPtr& comment);
    // Sends a reply to `parent` (the text as typed); the answer shows here.
    void sendReply(const CommentPtr& parent, const QString& text);

    int pageNum() const { return _pageNum; }
    bool isLoadingNextPage() const { return _willShowNextPage; }
    QString footerText() const;
    bool isFooterShown() const;
    int rowCount() const;

    // Encodes a text for the comment service's form: every byte but
    // letters, digits and "-_.~" is percent-encoded, once.
    static std::string encodedText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requestPage();
    void pageArrived(const RequestResult& result);
    void pageFailed();
    void appendComments(const CommentList& comments);
    void layoutRows();
    void setSpinner(bool on);
    void submit(const std::string& url, int context, std::function<void(bool ok)> done);
    bool ensureLoggedIn();
    std::string accessToken() const;

    std::string _channel;
    std::string _newsid;
    QString _shareText;
    bool _isProgram = false;
    int _pageNum = 1;
    bool _willShowNextPage = false;
    bool _opened = false;
    int _generation = 0;

    QPushButton* _header;
    QScrollArea* _list;
    QWidget* _rows;
    QPushButton* _footer;
    QLineEdit* _commentTextView;
    QPushButton* _sendButton;
    WaitingView* _spinner;
};
