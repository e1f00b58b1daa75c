// A bounded store of pictures as they are shown, by address and box: a grid
// that lets go of the cells scrolled far away finds their pictures here when
// they come back, without asking the network again. The least recently used
// pictures leave once the store holds more than its bound. Main thread only.
#pragma once

#include "ui/kit/PictureDecoder.h"

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <string>

class PictureCache : public QObject {
    Q_OBJECT
public:
    // About two hundred thumbnails.
    static constexpr qint64 kDefaultBytes = 12LL << 20;

    explicit PictureCache(qint64 maxBytes = kDefaultBytes, QObject* parent = nullptr);

    static QString keyFor(const std::string& url, const kit::PictureFit& fit);

    // The picture, or a null pixmap when the store does not hold it.
    QPixmap find(const QString& key) const;
    // A picture larger than the whole bound is not kept.
    void insert(const QString& key, const QPixmap& picture);
    void clear();

    int count() const { return static_cast<int>(_pictures.size()); }
    qint64 bytes() const { return static_cast<qint64>(_pictures.totalCost()) * 1024; }
    qint64 maxBytes() const { return static_cast<qint64>(_pictures.maxCost()) * 1024; }

private:
    // Costs in KiB: QCache counts in int.
    mutable QCache<QString, QPixmap> _pictures;
};
