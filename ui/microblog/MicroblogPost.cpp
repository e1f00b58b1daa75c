/*
 * Posts one status through the engine by putting a self-deleting relay in as the engine's delegate
 * for the length of the post. The relay forwards every callback to the delegate it replaced. The
 * first not-authorized, expired, success or failure callback becomes the single outcome for the
 * caller. The file also builds the compose sheets' bar buttons.
 */
#include "ui/microblog/MicroblogPost.h"

#include "app/microblog/PGEngine.h"
#include "platform/Log.h"
#include "ui/kit/Kit.h"

#include <QPushButton>


namespace {

// Lives only on the heap and owns itself: finish is the only place it is deleted, and it restores
// the previous delegate first. Log-in and log-out calls are only forwarded, while the four request
// outcomes each end the post.
class Relay : public PGEngineDelegate {
public:
    Relay(PGEngine* engine, std::function<void(MicroblogPost::Outcome)> done)
        : _engine(engine), _previous(engine->delegate), _done(std::move(done)) {}

    void engineAlreadyLoggedIn(PGEngine* e) override { if (_previous) _previous->engineAlreadyLoggedIn(e); }
    void engineDidLogIn(PGEngine* e) override { if (_previous) _previous->engineDidLogIn(e); }
    void engineDidFailToLogInWithError(PGEngine* e, const PGError& error) override {
        if (_previous)
            _previous->engineDidFailToLogInWithError(e, error);
    }
    void engineDidLogOut(PGEngine* e) override { if (_previous) _previous->engineDidLogOut(e); }
    void engineNotAuthorized(PGEngine* e) override {
        if (_previous)
            _previous->engineNotAuthorized(e);
        finish(MicroblogPost::Outcome::NotAuthorized);
    }
    void engineAuthorizeExpired(PGEngine* e) override {
        if (_previous)
            _previous->engineAuthorizeExpired(e);
        finish(MicroblogPost::Outcome::AuthorizeExpired);
    }
    void engineRequestDidSucceedWithResult(PGEngine* e, const PGResult& result) override {
        if (_previous)
            _previous->engineRequestDidSucceedWithResult(e, result);
        finish(MicroblogPost::Outcome::Sent);
    }
    void engineRequestDidFailWithError(PGEngine* e, const PGError& error) override {
        if (_previous)
            _previous->engineRequestDidFailWithError(e, error);
        finish(MicroblogPost::Outcome::Failed);
    }

private:
    void finish(MicroblogPost::Outcome outcome) {
        // Restores the old delegate only while the relay is still the engine's delegate, so a
        // delegate set by someone else in the meantime is left in place.
        if (_engine->delegate == this)
            _engine->delegate = _previous;
        // done is moved out before delete this because the member dies with the object. The
        // callback then runs without touching any relay member.
        auto done = std::move(_done);
        delete this;  // the engine calls its delegate last thing, on the main thread
        if (done)
            done(outcome);
    }

    PGEngine* _engine;
    PGEngineDelegate* _previous;
    std::function<void(MicroblogPost::Outcome)> _done;
};

}  // namespace

namespace MicroblogPost {

void send(PGEngine* engine, const std::string& text, std::function<void(Outcome)> done) {
    if (!engine) {
        // Without an engine, the caller hears NotAuthorized at once, before send returns.
        if (done)
            done(Outcome::NotAuthorized);
        return;
    }
    platform::logLine("pelgo text = " + text);
    auto* relay = new Relay(engine, std::move(done));
    // The relay must be the delegate before the request starts so that the engine's answer reaches
    // it.
    engine->delegate = relay;
    engine->sendPelGoWithText(text, nullptr);
}

QPushButton* sheetButton(const QString& text, const QString& name, QWidget* parent, QRect frame) {
    auto* b = new QPushButton(text, parent);
    kit::nameWidget(b, name, text);
    b->setFont(kit::font(15));
    b->setGeometry(frame);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #efe6d8; border: 1px solid #c8b49a; border-radius: 4px; color: #5a3a1e; }"
        "QPushButton:disabled { color: #b8a898; } QPushButton:focus { border: 2px solid #d9822b; }"));
    return b;
}

}  // namespace MicroblogPost
