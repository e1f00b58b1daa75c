// The count of characters a microblog post has left, as the compose and the
// reply sheets show it under their text: the service counts a character whose
// UTF-8 form has three bytes as one and any other as one half, rounded up,
// and takes at most 140. Dark grey while the text fits, red and below zero
// once it does not. Main thread only.
#pragma once

#include <QLabel>

class PostLengthCounter : public QLabel {
    Q_OBJECT
public:
    // The most a post may count.
    static constexpr int kMaxLength = 140;

    static int textLength(const QString& text);
    // What `text` has left before the limit (below 0 when over).
    static int remaining(const QString& text);

    PostLengthCounter(const QString& name, QWidget* parent, QRect frame);

    // Shows what `text` has left and returns it.
    int count(const QString& text);
};
