/*
 * Keeps decoded pixmaps in a QCache whose costs are counted in KiB, so a bound in bytes fits
 * QCache's counter. Keys combine the box, the fill mode and the address, so one address shown at
 * two sizes gets two entries.
 */
#include "ui/kit/PictureCache.h"

#include <algorithm>

PictureCache::PictureCache(qint64 maxBytes, QObject* parent) : QObject(parent) {
    _pictures.setMaxCost(static_cast<qsizetype>(std::max<qint64>(1, maxBytes / 1024)));
}

QString PictureCache::keyFor(const std::string& url, const kit::PictureFit& fit) {
    return QStringLiteral("%1x%2/%3 %4")
        .arg(fit.box.width())
        .arg(fit.box.height())
        .arg(static_cast<int>(fit.mode))
        .arg(QString::fromStdString(url));
}

QPixmap PictureCache::find(const QString& key) const {
    const QPixmap* picture = _pictures.object(key);
    return picture ? *picture : QPixmap();
}

void PictureCache::insert(const QString& key, const QPixmap& picture) {
    if (picture.isNull())
        return;
    // Example: 200 x 150 pixels at 32 bits is 120000 bytes, a cost of 117 against 12288 for the
    // default bound.
    const qint64 bytes = static_cast<qint64>(picture.width()) * picture.height() * std::max(1, picture.depth() / 8);
    const auto cost = static_cast<qsizetype>(std::max<qint64>(1, bytes / 1024));
    // QCache deletes what it refuses.
    _pictures.insert(key, new QPixmap(picture), cost);
}

void PictureCache::clear() { _pictures.clear(); }
