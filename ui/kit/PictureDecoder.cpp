#include "ui/kit/PictureDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <mutex>

namespace kit {

namespace {

// Formats without scaled decoding (PNG among them) decode whole and scale
// afterwards. Above this many pixels that transient image is large, so such
// decodes take turns: four request threads never hold four of them at once.
constexpr qint64 kLargeDecodePixels = 2048LL * 2048LL;

std::mutex& largeDecodeLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

QSize decodedSize(QSize source, const PictureFit& fit) {
    if (!source.isValid() || source.isEmpty() || !fit.box.isValid() || fit.box.isEmpty())
        return source;
    const QSize target = source.scaled(fit.box, fit.mode).expandedTo(QSize(1, 1));
    // A picture that already fits its box is kept as it is.
    if (static_cast<qint64>(target.width()) * target.height() >= static_cast<qint64>(source.width()) * source.height())
        return source;
    return target;
}

DecodedPicture decodePicture(const std::string& bytes, const PictureFit& fit) {
    DecodedPicture result;
    if (bytes.empty())
        return result;
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return result;
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return result;
    // Only the header is read here.
    const QSize claimed = reader.size();
    result.claimedSize = claimed;
    if (!claimed.isValid() || claimed.isEmpty() ||
        static_cast<qint64>(claimed.width()) * claimed.height() > kMaxPicturePixels) {
        result.outcome = DecodedPicture::Refused;
        return result;
    }
    const QSize target = decodedSize(claimed, fit);
    if (target != claimed)
        reader.setScaledSize(target);
    QImage image;
    {
        std::unique_lock<std::mutex> turn(largeDecodeLock(), std::defer_lock);
        if (static_cast<qint64>(claimed.width()) * claimed.height() > kLargeDecodePixels)
            turn.lock();
        if (!reader.read(&image) || image.isNull())
            return result;
    }
    // A handler that ignored the scaled size still leaves no more than the box.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.outcome = DecodedPicture::Decoded;
    result.image = std::move(image);
    return result;
}

}  // namespace kit
