// Receives a picture for a widget: decodes the bytes on the request thread,
// no larger than the box it is shown in (the window when none is named), so
// the main thread only sets the finished image, and drops the picture on
// the main thread when the widget is gone. Bytes that do not decode, a
// picture that claims too many pixels, and transport errors reach nobody:
// the widget keeps its placeholder.
#pragma once

#include "app/content/AsyncRequestDelegate.h"
#include "platform/RunLoop.h"
#include "ui/kit/PictureDecoder.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

template <typename Widget>
class ImageReceiver : public AsyncRequestDelegate {
public:
    using Arrived = std::function<void(Widget*, const QImage&, int)>;

    static std::shared_ptr<ImageReceiver> make(Widget* widget, Arrived arrived,
                                               const kit::PictureFit& fit = kit::PictureFit::window()) {
        return std::shared_ptr<ImageReceiver>(new ImageReceiver(widget, std::move(arrived), fit));
    }

    void requestComplete(const RequestResult& result, int context) override {
        const Bytes* bytes = std::get_if<Bytes>(&result);
        if (!bytes || bytes->data.empty())
            return;
        kit::DecodedPicture picture = kit::decodePicture(bytes->data, _fit);
        if (picture.outcome != kit::DecodedPicture::Decoded)
            return;
        QImage image = std::move(picture.image);
        QPointer<Widget> widget = _widget;
        Arrived arrived = _arrived;
        platform::runOnMain([widget, arrived, image, context] {
            if (widget && arrived)
                arrived(widget.data(), image, context);
        });
    }

    void requestError(const Text&, int) override {}

private:
    ImageReceiver(Widget* widget, Arrived arrived, const kit::PictureFit& fit)
        : _widget(widget), _arrived(std::move(arrived)), _fit(fit) {}
    QPointer<Widget> _widget;
    Arrived _arrived;
    kit::PictureFit _fit;
};
