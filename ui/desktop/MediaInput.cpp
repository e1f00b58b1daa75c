#include "ui/desktop/MediaInput.h"

#include <QFileInfo>
#include <QMimeData>

namespace MediaInput {

namespace {

// Names of subtitle files: a drop of one loads it on the playing video.
const char* const kSubtitleSuffixes[] = {"srt", "ass", "ssa", "vtt", "sub", "smi", "lrc"};

// One line of dragged text as a URL: an absolute path becomes a file: URL,
// anything without a scheme is no link at all.
QUrl linkOfText(const QString& text)
{
    const QString line = text.trimmed();
    if (line.isEmpty() || line.contains('\n'))
        return {};
    if (line.startsWith('/'))
        return QUrl::fromLocalFile(line);
    const QUrl url(line, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.isRelative())
        return {};
    return url;
}

}  // namespace

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isSubtitleFile(const QUrl& url)
{
    const QString suffix = QFileInfo(url.path()).suffix().toLower();
    for (const char* subtitle : kSubtitleSuffixes)
        if (suffix == QLatin1String(subtitle))
            return true;
    return false;
}

QString playable(const QUrl& url)
{
    if (isWebAddress(url))
        return url.toString(QUrl::FullyEncoded);
    // A file: URL naming another machine reads as "//host/path": not ours.
    return readableFile(url);
}

namespace {

QList<QUrl> allLinks(const QMimeData* mime)
{
    QList<QUrl> links;
    if (!mime)
        return links;
    if (mime->hasUrls()) {
        links = mime->urls();
    } else if (mime->hasText()) {
        if (QUrl link = linkOfText(mime->text()); !link.isEmpty())
            links.append(link);
    }
    links.removeIf([](const QUrl& url) { return url.isEmpty(); });
    return links;
}

}  // namespace

QList<QUrl> droppedLinks(const QMimeData* mime)
{
    QList<QUrl> links = allLinks(mime);
    links.removeIf([](const QUrl& url) { return isSubtitleFile(url); });
    return links;
}

QList<QUrl> droppedSubtitles(const QMimeData* mime)
{
    QList<QUrl> links = allLinks(mime);
    links.removeIf([](const QUrl& url) { return !isSubtitleFile(url); });
    return links;
}

QString readableFile(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    if (path.isEmpty() || path.startsWith(QLatin1String("//")))
        return {};
    const QFileInfo file(path);
    if (!file.isAbsolute() || !file.isFile() || !file.isReadable())
        return {};
    return file.absoluteFilePath();
}

}  // namespace MediaInput
