// Shows a picture from the network in a widget: asks the picture loader
// (WebImageApi) for the bytes, decodes them on the request thread at the size
// the widget shows them (PictureDecoder), and hands the finished picture to
// the main thread, where it goes into the cache, if one is given and still
// there, and to the widget, if it is still there. Bytes that are no picture,
// a refused picture and transport errors leave the widget as it is.
#pragma once

#include "app/content/Values.h"
#include "ui/kit/PictureDecoder.h"

#include <QPixmap>

#include <functional>

class PictureCache;
class QObject;

namespace kit {

using ShowPicture = std::function<void(const QPixmap&)>;

// Main thread. With the picture in `cache`, shows it at once and returns
// true; otherwise asks for it and returns false. `show` runs on the main
// thread, and only while `receiver` exists.
bool loadPicture(const Text& url, const PictureFit& fit, QObject* receiver, PictureCache* cache, ShowPicture show);

}  // namespace kit
