// The adapter between the web clients and a widget. WebApi and WebImageApi
// answer on their request threads and may answer after the widget is gone,
// so a widget is never their delegate itself: it hands them a receiver,
// which holds the widget weakly, carries the answer to the main thread and
// drops it there when the widget no longer exists.
//
//   WebApi::getPlayList(id, RequestReceiver::make(this,
//       [](Screen* self, const RequestResult& r, int context) { self->showParts(r, context); },
//       [](Screen* self, const Text& error, int context) { self->showError(error, context); }), 18);
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "platform/RunLoop.h"

#include <QPointer>

#include <functional>
#include <memory>

template <typename Widget>
class RequestReceiver : public AsyncRequestDelegate {
public:
    using Complete = std::function<void(Widget*, const RequestResult&, int)>;
    using Error = std::function<void(Widget*, const Text&, int)>;

    static std::shared_ptr<RequestReceiver> make(Widget* widget, Complete complete, Error error = {}) {
        return std::shared_ptr<RequestReceiver>(new RequestReceiver(widget, std::move(complete), std::move(error)));
    }

    // Request thread: copies the answer and returns without waiting.
    void requestComplete(const RequestResult& result, int context) override {
        QPointer<Widget> widget = _widget;
        Complete complete = _complete;
        platform::runOnMain([widget, complete, result, context] {
            if (widget && complete)
                complete(widget.data(), result, context);
        });
    }

    void requestError(const Text& description, int context) override {
        QPointer<Widget> widget = _widget;
        Error error = _error;
        platform::runOnMain([widget, error, description, context] {
            if (widget && error)
                error(widget.data(), description, context);
        });
    }

private:
    RequestReceiver(Widget* widget, Complete complete, Error error)
        : _widget(widget), _complete(std::move(complete)), _error(std::move(error)) {}

    QPointer<Widget> _widget;  // read on any thread; dereferenced on the main thread only
    Complete _complete;
    Error _error;
};
