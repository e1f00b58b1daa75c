/*
 * Serves a picture from the cache at once when the cache holds it. Otherwise it starts a download
 * whose receiver decodes on the request thread and posts the image to the main thread. The
 * receiver keeps only guarded pointers to the widget and the cache, so whichever has been
 * destroyed by then is skipped. When both are gone, the result is dropped before any conversion.
 */
#include "ui/kit/PictureLoader.h"

#include "app/content/AsyncRequestDelegate.h"
#include "app/content/WebImageApi.h"
#include "platform/RunLoop.h"
#include "ui/kit/PictureCache.h"

#include <QPointer>

#include <memory>

namespace kit {

namespace {

class PictureReceiver : public AsyncRequestDelegate {
public:
    PictureReceiver(const PictureFit& fit, QObject* receiver, PictureCache* cache, QString key, ShowPicture show)
        : _fit(fit), _receiver(receiver), _cache(cache), _key(std::move(key)), _show(std::move(show)) {}

    // Request thread: decodes, and returns without waiting for the main thread.
    void requestComplete(const RequestResult& result, int) override {
        const Bytes* bytes = std::get_if<Bytes>(&result);
        if (!bytes)
            return;
        DecodedPicture picture = decodePicture(bytes->data, _fit);
        if (picture.outcome != DecodedPicture::Decoded)
            return;
        QPointer<QObject> receiver = _receiver;
        QPointer<PictureCache> cache = _cache;
        QString key = _key;
        ShowPicture show = _show;
        // The QImage crosses threads, and the QPixmap is made only on the main thread.
        platform::runOnMain([receiver, cache, key, show, image = std::move(picture.image)] {
            if (!cache && !receiver)
                return;
            const QPixmap pixmap = QPixmap::fromImage(image);
            if (cache)
                cache->insert(key, pixmap);
            // With a null receiver a downloaded picture is never shown, though it may still be
            // cached.
            if (receiver && show)
                show(pixmap);
        });
    }

    void requestError(const Text&, int) override {}

private:
    const PictureFit _fit;
    const QPointer<QObject> _receiver;  // read on any thread; dereferenced on the main thread only
    const QPointer<PictureCache> _cache;
    const QString _key;
    const ShowPicture _show;
};

}  // namespace

bool loadPicture(const Text& url, const PictureFit& fit, QObject* receiver, PictureCache* cache, ShowPicture show) {
    if (isEmptyText(url))
        return false;
    // Stays empty when there is no cache, and then nothing reads it.
    QString key;
    if (cache) {
        key = PictureCache::keyFor(*url, fit);
        const QPixmap held = cache->find(key);
        if (!held.isNull()) {
            if (show)
                show(held);
            return true;
        }
    }
    // Returns false even though the picture may later arrive and be shown.
    WebImageApi::downloadImage(url, std::make_shared<PictureReceiver>(fit, receiver, cache, key, std::move(show)), 0);
    return false;
}

}  // namespace kit
