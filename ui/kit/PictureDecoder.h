// Turns a picture's bytes from the network into an image no larger than it
// is shown. The header is read first: a picture whose pixel count is absurd
// for a screen (a few kilobytes of PNG can claim 30 million pixels) is
// refused before a single pixel is decoded, and any other is decoded scaled
// to its box (JPEG scales while decoding), so a cell keeps a thumbnail's
// worth of memory whatever the service sends. Any thread.
#pragma once

#include <QImage>
#include <QSize>

#include <string>

namespace kit {

// The most pixels a picture may claim and still be decoded: 4096 x 4096,
// far above any thumbnail or focus picture, far below a decompression bomb.
constexpr qint64 kMaxPicturePixels = 4096LL * 4096LL;

// The box a picture is shown in and how it fills it.
struct PictureFit {
    QSize box;
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
    // Box of a picture whose caller names none: the window.
    static PictureFit window() { return {QSize(1024, 768), Qt::KeepAspectRatio}; }
};

struct DecodedPicture {
    enum Outcome {
        Decoded,     // image holds the picture, at most the box's size
        Unreadable,  // not a picture, or one that fails to decode
        Refused,     // the header claims too many pixels, or no size at all
    };
    Outcome outcome = Unreadable;
    QImage image;
    QSize claimedSize;  // what the header says, when it says it
};

// The size a picture of `source` pixels is decoded at for `fit`: never
// larger than the source (the view scales a small picture up itself).
QSize decodedSize(QSize source, const PictureFit& fit);

DecodedPicture decodePicture(const std::string& bytes, const PictureFit& fit);

}  // namespace kit
