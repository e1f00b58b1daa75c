// One status post through the application's microblog engine, with its
// answer. The engine tells only its own delegate (the application delegate)
// how a post went, so for the length of one post a relay stands in as the
// delegate: it passes every call on and reports the post's own outcome to
// `done`. The relay lives until that answer, whatever screen started it.
// Beside it, the bar button the compose sheets share. Main thread only.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <string>

class PGEngine;
class QPushButton;
class QWidget;

namespace MicroblogPost {

enum class Outcome { Sent, Failed, NotAuthorized, AuthorizeExpired };

// Posts `text`; `done` (may be empty) runs once on the main thread.
void send(PGEngine* engine, const std::string& text, std::function<void(Outcome)> done);

// A bar button in the compose sheets' style.
QPushButton* sheetButton(const QString& text, const QString& name, QWidget* parent, QRect frame);

}  // namespace MicroblogPost
