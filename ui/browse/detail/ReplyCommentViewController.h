// The reply sheet of one comment: the comment with its author's picture, the
// reply (pre-filled "回复@name:"), the characters left of 140, a box to
// share the video to the microblog as well, and reply and back buttons.
// Main thread only.
#pragma once

#include "app/content/Comment.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class PostLengthCounter;
class QPlainTextEdit;
class QPushButton;
class VideoCommentsView;

class ReplyCommentViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 300;

    ReplyCommentViewController(const CommentPtr& comment, VideoCommentsView* parentController,
                               const QString& shareText, QWidget* parent = nullptr);
    static ReplyCommentViewController* present(const CommentPtr& comment, VideoCommentsView* parentController,
                                               const QString& shareText);

    QString prefill() const { return _prefill; }
    int remaining() const;
    bool isShare() const;

    void replyButton();
    void backButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged();
    // Posts the share text once for this view, however often it is sent.
    void shareOnce();
    void close();

    CommentPtr _comment;
    QPointer<VideoCommentsView> _parentController;
    QString _videoInfoForShared;
    QString _prefill;
    bool _shared = false;
    QPlainTextEdit* _replayContentView;
    PostLengthCounter* _numLable;
    QPushButton* _replayButton;
    QCheckBox* _shareButton;
};
