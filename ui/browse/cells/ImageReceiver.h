// Receives a picture for a widget: decodes the bytes on the request thread,
// so the main thread only sets the finished image, and drops the picture on
// the main thread when the widget is gone. Bytes that do not decode, and
// transport errors, reach nobody: the widget keeps its placeholder.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "platform/RunLoop.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

template <typename Widget>
class ImageReceiver : public AsyncRequestDelegate {
public:
    using Arrived = std::function<void(Widget*, const QImage&, int)>;

    static std::shared_ptr<ImageReceiver> make(Widget* widget, Arrived arrived) {
        return std::shared_ptr<ImageReceiver>(new ImageReceiver(widget, std::move(arrived)));
    }

    void requestComplete(const RequestResult& result, int context) override {
        const Bytes* bytes = std::get_if<Bytes>(&result);
        if (!bytes || bytes->data.empty())
            return;
        QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data.data()),
                                        static_cast<int>(bytes->data.size()));
        if (image.isNull())
            return;
        QPointer<Widget> widget = _widget;
        Arrived arrived = _arrived;
        platform::runOnMain([widget, arrived, image, context] {
            if (widget && arrived)
                arrived(widget.data(), image, context);
        });
    }

    void requestError(const Text&, int) override {}

private:
    ImageReceiver(Widget* widget, Arrived arrived) : _widget(widget), _arrived(std::move(arrived)) {}
    QPointer<Widget> _widget;
    Arrived _arrived;
};
