// One status post through the application's microblog engine, with its
// answer. The engine tells only its own delegate (the application delegate)
// how a post went, so for the length of one post a relay stands in as the
// delegate: it passes every call on and reports the post's own outcome to
// `done`. The relay lives until that answer, whatever screen started it.
// Main thread only.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <string>

class PGEngine;
class QLabel;
class QPushButton;
class QWidget;

namespace MicroblogPost {

enum class Outcome { Sent, Failed, NotAuthorized, AuthorizeExpired };

// Posts `text`; `done` (may be empty) runs once on the main thread.
void send(PGEngine* engine, const std::string& text, std::function<void(Outcome)> done);

// The length of a post as the service counts it: a character whose UTF-8
// form has three bytes counts one, any other one half, rounded up.
int textLength(const QString& text);

// The most a post may count.
constexpr int kMaxLength = 140;

// The counted characters `text` has left before the limit (below 0 when over).
int remaining(const QString& text);

// The pieces every compose sheet shares: a bar button in the sheets' style,
// and the count of characters left, shown in `counter` (red when over the
// limit). showRemaining returns that count.
QPushButton* sheetButton(const QString& text, const QString& name, QWidget* parent, QRect frame);
QLabel* createCounter(const QString& name, QWidget* parent, QRect frame);
int showRemaining(QLabel* counter, const QString& text);

}  // namespace MicroblogPost
