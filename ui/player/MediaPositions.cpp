/*
 * Keeps a resume position per bare address in one JSON file. readEntries parses and filters the
 * stored list, positionOf scans it for one key, and keep rebuilds the whole list with the new
 * entry first before writing it back atomically.
 */
#include "ui/player/MediaPositions.h"

#include "platform/Files.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace {

// Far more than kMaxEntries entries take: a bigger file is not ours to read.
constexpr qint64 MAX_FILE_BYTES = 4 * 1024 * 1024;

struct Entry {
    QString key;
    qint64 position = 0;
    qint64 time = 0;  // seconds since 1970
};

// A missing, oversized or unparsable file yields an empty list. Entries with an empty key, a
// non-numeric position, or a position outside -1..INT32_MAX are skipped. For a repeated key only
// the first one read counts, and reading stops after kMaxEntries.
QList<Entry> readEntries()
{
    QList<Entry> entries;
    QFile file(QString::fromStdString(MediaPositions::filePath()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_BYTES)
        return entries;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    QSet<QString> seen;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.key = object.value(QLatin1String("key")).toString();
        const QJsonValue position = object.value(QLatin1String("position"));
        if (entry.key.isEmpty() || !position.isDouble() || seen.contains(entry.key))
            continue;
        entry.position = position.toInteger();
        if (entry.position < -1 || entry.position > INT32_MAX)
            continue;
        // A missing time reads as 0.
        entry.time = object.value(QLatin1String("time")).toInteger();
        seen.insert(entry.key);
        entries << entry;
        if (entries.size() >= int(MediaPositions::kMaxEntries))
            break;
    }
    return entries;
}

}  // namespace

namespace MediaPositions {

std::string filePath()
{
    return platform::dataFolder() + "/media_positions.json";
}

std::string keyOf(const Video& video)
{
    // Any service identifier, or a live record, means the history tracks it, so no key is given.
    if (video.videoId > 0 || video.rid > 0 || video.livecastId > 0 || !isEmptyText(video.scid) ||
        !isEmptyText(video.videoInfoUrl) || !isEmptyText(video.playUrl) ||
        dynamic_cast<const LiveVideo*>(&video) != nullptr)
        return {};
    return textOrEmpty(video.m3u8File);
}

int positionOf(const std::string& key)
{
    if (key.empty())
        return 0;
    const QString wanted = QString::fromStdString(key);
    for (const Entry& entry : readEntries())
        if (entry.key == wanted)
            return int(entry.position);
    return 0;
}

bool keep(const std::string& key, int positionMs)
{
    if (key.empty() || positionMs < -1)
        return false;
    const QString wanted = QString::fromStdString(key);
    QJsonArray list;
    QJsonObject newest;
    newest.insert(QLatin1String("key"), wanted);
    newest.insert(QLatin1String("position"), positionMs);
    newest.insert(QLatin1String("time"), QDateTime::currentSecsSinceEpoch());
    list.append(newest);
    // The list already holds the new entry, so at most kMaxEntries-1 older ones follow. With 300
    // stored and none matching, the last one read is dropped. An old entry for the same key is
    // skipped, so the key appears only once.
    for (const Entry& entry : readEntries()) {
        if (list.size() >= int(kMaxEntries))
            break;
        if (entry.key == wanted)
            continue;
        QJsonObject object;
        object.insert(QLatin1String("key"), entry.key);
        object.insert(QLatin1String("position"), entry.position);
        object.insert(QLatin1String("time"), entry.time);
        list.append(object);
    }
    // The data folder holds what the user played: private, as the history is.
    if (!platform::createFolder(platform::dataFolder()))
        return false;
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failed
    // write leaves the previous list intact.
    QSaveFile file(QString::fromStdString(filePath()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return false;
    platform::restrictToOwner(filePath());
    return true;
}

}  // namespace MediaPositions
