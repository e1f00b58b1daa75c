// What the user hands the window to play (a file from the dialog, a typed
// address, a dropped file or link), told apart before any player starts:
// web addresses and local files that can be read go on, everything else is
// refused at once. No widgets.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

namespace MediaInput {

// An http:// or https:// address naming a host.
bool isWebAddress(const QUrl& url);

// A subtitle file by its name: dropped on the window it is loaded beside the
// video, which is not this class's business.
bool isSubtitleFile(const QUrl& url);

// What the player is given for `url`: a web address as it is, a local file
// (a file: URL or an absolute path) as its absolute path. Empty when it
// cannot play: another scheme, a relative or malformed text, a path that is
// missing, a folder, or a file that cannot be read.
QString playable(const QUrl& url);

// The links a drag carries, in its order: its URL list, or else its text
// when that reads as one absolute URL or path. Subtitle files are left out.
QList<QUrl> droppedLinks(const QMimeData* mime);
// The subtitle files a drag carries, in its order.
QList<QUrl> droppedSubtitles(const QMimeData* mime);
// The local file a subtitle link names, as an absolute path; empty when it
// is no readable local file.
QString readableFile(const QUrl& url);

}  // namespace MediaInput
