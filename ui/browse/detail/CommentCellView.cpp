/*
 * Builds one comment row with fixed positions: the picture at the left, the name and time along
 * the top, the reply button at the top right, and the comment text below them from x 58.
 * showComment fills the labels, sizes the text label to the wrapped height of the comment, grows
 * the row to fit it, and starts a download of the commenter's picture into the picture label.
 * parseTime reads the service's time text, and relativeTime turns the result into the row's time
 * label.
 */
#include "ui/browse/detail/CommentCellView.h"

#include "app/content/WebImageApi.h"
#include "ui/browse/cells/ImageReceiver.h"
#include "ui/kit/Kit.h"

#include <QLabel>
#include <QPushButton>

#include <cstdlib>

CommentCellView::CommentCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("commentCellView"));
    kit::setTag(this, kTag);
    _avatar = new QLabel(this);
    _avatar->setObjectName(QStringLiteral("commentAvatar"));
    _avatar->setScaledContents(true);
    _avatar->setGeometry(14, 14, 36, 36);
    _avatar->setStyleSheet(QStringLiteral("background: #e4dccf;"));
    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("commentUsername"));
    _name->setFont(kit::font(14, true));
    _name->setStyleSheet(QStringLiteral("color: #5a3a1e;"));
    _name->setGeometry(58, 14, 104, 20);
    _time = new QLabel(this);
    _time->setObjectName(QStringLiteral("commentTime"));
    _time->setFont(kit::font(12));
    _time->setStyleSheet(QStringLiteral("color: #8a7560;"));
    _time->setGeometry(162, 14, 102, 20);
    _time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("commentDetail"));
    _text->setFont(kit::font(15));
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _replyButton = new QPushButton(QStringLiteral("回复"), this);
    kit::nameWidget(_replyButton, QStringLiteral("replyButton"), QStringLiteral("回复"));
    _replyButton->setFont(kit::font(12));
    _replyButton->setGeometry(268, 12, 42, 24);
    _replyButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #efe6d8; border: 1px solid #c8b49a; border-radius: 3px; color: #5a3a1e; }"
        "QPushButton:focus { border: 2px solid #d9822b; }"));
}

// Any other form, or an empty text, gives an invalid QDateTime, which relativeTime turns into an
// empty label.
QDateTime CommentCellView::parseTime(const std::string& text) {
    return QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString CommentCellView::relativeTime(const QDateTime& then, const QDateTime& now) {
    if (!then.isValid())
        return QString();
    // The absolute difference, so a time ahead of now reads the same as one the same distance
    // behind it.
    const qint64 seconds = std::llabs(then.secsTo(now));
    if (seconds <= 59)
        return QStringLiteral("%1秒前").arg(seconds);
    // The bands: up to 59 s gives seconds; minutes 1 to 60 give minutes; minutes 61 to 1499 give
    // whole hours (5400 s is 90 min, so "1小时前"; 1499 min gives "24小时前"); minutes 1500 to 2939 give
    // "昨天"; from 2940 on, the date.
    const qint64 minutes = seconds / 60;
    if (minutes < 61)
        return QStringLiteral("%1分钟前").arg(minutes);
    if (minutes < 1500)
        return QStringLiteral("%1小时前").arg(minutes / 60);
    if (minutes < 2940) {
        // A 12-hour clock without a morning/afternoon marker: the system's
        // texts carry no English, and the marker has no Chinese form here.
        const QTime time = then.toLocalTime().time();
        // Hours 0 and 12 show as 12 and 13 as 1, padded to two digits: 00:05 gives "12:05" and
        // 14:30 gives "02:30".
        const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
        return QStringLiteral("昨天 %1:%2")
            .arg(hour, 2, 10, QLatin1Char('0'))
            .arg(time.minute(), 2, 10, QLatin1Char('0'));
    }
    return then.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

void CommentCellView::showComment(const CommentPtr& comment, std::function<void(const CommentPtr&)> reply) {
    _comment = comment;
    _name->setText(QString::fromStdString(textOrEmpty(comment->commentUsername)));
    _time->setText(relativeTime(parseTime(textOrEmpty(comment->commentTime)), QDateTime::currentDateTime()));
    const QString text = QString::fromStdString(textOrEmpty(comment->commentDetail));
    _text->setText(text);
    // The text column starts at 58 and keeps 10 pixels at the right, so it is 248 pixels wide.
    const int textWidth = kWidth - 58 - 10;
    // The bound is tall enough that the measured height depends only on how many lines the wrapped
    // text takes.
    const int height =
        QFontMetrics(_text->font()).boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, text).height();
    _text->setGeometry(58, 40, textWidth, height);
    // The extra 60 is the 40 above the text plus 20 below it.
    resize(kWidth, height + 60);
    setAccessibleName(_name->text() + QStringLiteral(": ") + text);
    // The handler reads _comment when the button is pressed, not when it is connected, and does
    // nothing when the callback is empty.
    connect(_replyButton, &QPushButton::clicked, this, [this, reply] {
        if (reply)
            reply(_comment);
    });
    const std::string picture = Comment::getPicUrl(textOrEmpty(comment->thumbnailUrl));
    // The download starts only for a non-empty picture address; the image is set as the label's
    // pixmap and scaled to 36 by 36.
    if (!picture.empty())
        WebImageApi::downloadImage(Text(picture),
                                   ImageReceiver<QLabel>::make(_avatar, [](QLabel* label, const QImage& image, int) {
                                       label->setPixmap(QPixmap::fromImage(image));
                                   }),
                                   10);
}

// The time as relativeTime gave it when the comment was shown; it is not refreshed later.
QString CommentCellView::timeText() const { return _time->text(); }
