// One comment row: the commenter's picture and name, how long ago it was
// written, the text on as many lines as it needs, and a reply button.
// Main thread only.
#pragma once

#include "app/content/Comment.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class CommentCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 316;
    static constexpr int kTag = 2;

    explicit CommentCellView(QWidget* parent = nullptr);
    // `reply` runs when the row's reply button is pressed.
    void showComment(const CommentPtr& comment, std::function<void(const CommentPtr&)> reply);
    CommentPtr comment() const { return _comment; }
    QString timeText() const;

    // How long ago `then` was, as the row says it: seconds, minutes, hours,
    // "昨天" with a 12-hour time, or the date. Read in the device's zone.
    static QString relativeTime(const QDateTime& then, const QDateTime& now);
    // The service writes comment times in the device's zone.
    static QDateTime parseTime(const std::string& text);

private:
    CommentPtr _comment;
    QLabel* _avatar;
    QLabel* _name;
    QLabel* _time;
    QLabel* _text;
    QPushButton* _replyButton;
};
