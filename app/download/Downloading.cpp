/*
 * Reads and writes rows of the Downloading table and turns result rows into shared Downloading
 * records through select, getDownloadingFromQueryResult and parseFromDatabase, each call opening
 * its own DatabaseHelper. It also keeps each record's folder, named by the row id under the
 * downloading folder, and copies a queued playlist into it as 1.m3u8 through a copy step that
 * setCopyStep can swap under copyStepLock. Unfinished statuses are listed by Priority then Id,
 * completed ones by file name in the user's locale, case-insensitive.
 */
#include "app/download/Downloading.h"

#include <QCollator>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/content/Setting.h"
#include "app/download/PlaylistCopy.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace {

// Every query appends its own clause to this prefix, so all lists parse the same sixteen columns.
constexpr const char* kColumns =
    "select Id,Name,Url,Referrer,Progress,Status,Size,Duration,MediaInfo,PlayPosition,Priority,PlayTime,Thumbnail,"
    "DownloadVideoId,DownloadVideoInfoUrl,DownloadType from Downloading";

// A missing column gives 0, and strtoll reads only leading digits: "42x" gives 42, "" gives 0.
int64_t integer(const DatabaseHelper::Row& row, const char* column)
{
    auto it = row.find(column);
    return it == row.end() ? 0 : std::strtoll(it->second.c_str(), nullptr, 10);
}

// A missing column gives an empty string.
std::string text(const DatabaseHelper::Row& row, const char* column)
{
    auto it = row.find(column);
    return it == row.end() ? std::string() : it->second;
}

// `where` is appended as it is, so it must begin with a blank, as in " where Id=?"; a failed query
// gives an empty list.
DownloadingList select(const std::string& where, const std::vector<DatabaseHelper::SqlValue>& params = {})
{
    DatabaseHelper db;
    return Downloading::getDownloadingFromQueryResult(db.query(std::string(kColumns) + where, params));
}

// "a/b/c.mp4" gives "c.mp4"; a name with no slash is returned whole.
std::string lastPathComponent(const std::string& name)
{
    auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string Downloading::getM3u8Folder(int id)
{
    // For id 7 this is the downloading folder followed by "/7"; the folder is created on demand
    // and the result of createFolder is not checked.
    std::string folder = Setting::getDownloadingFolder() + "/" + std::to_string(id);
    if (!platform::fileExists(folder)) {
        platform::createFolder(folder);
        platform::logf("folder%s", folder.c_str());
    }
    return folder;
}

std::string Downloading::getM3u8FilePath(int id) { return getM3u8Folder(id) + "/1.m3u8"; }

namespace {

// Written by setCopyStep and read by copyPathToPath, both under copyStepLock.
std::mutex copyStepLock;
playlist_copy::CopyStep copyStep = playlist_copy::copyFileBytes;  // guarded by copyStepLock

}  // namespace

void Downloading::setCopyStep(playlist_copy::CopyStep step)
{
    std::lock_guard<std::mutex> hold(copyStepLock);
    // A null function restores copyFileBytes, so copyStep is never empty.
    copyStep = step ? std::move(step) : playlist_copy::CopyStep(playlist_copy::copyFileBytes);
}

std::string Downloading::copyPathToPath(const std::string& source, const std::string& folder)
{
    platform::createFolder(folder);
    std::string destination = folder + "/1.m3u8";
    platform::logf("%s", destination.c_str());
    // An empty destination is what an older copy cut short by a full disk
    // left: replaced while the source is still there.
    std::error_code error;
    // Returns early when the destination is non-empty, when its size cannot be read, or when the
    // source is gone; only an empty destination whose source still exists falls through to be
    // replaced.
    if (platform::fileExists(destination) &&
        (std::filesystem::file_size(destination, error) != 0 || error || !platform::fileExists(source)))
        return destination;
    struct stat info {};
    // When stat fails (no source), the copy below is tried and fails, giving "".
    if (stat(source.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // A pipe's bytes can be read only once: a copy would swallow what
        // its reader waits for. It is handed over as it is.
        if (std::rename(source.c_str(), destination.c_str()) != 0) {
            platform::logf("move %s failed: %s", source.c_str(), std::strerror(errno));
            return {};
        }
        return destination;
    }
    // The step is copied under the lock and then run without it, so a slow copy never holds
    // copyStepLock.
    playlist_copy::CopyStep step;
    {
        std::lock_guard<std::mutex> hold(copyStepLock);
        step = copyStep;
    }
    if (!playlist_copy::copyIntoPlace(source, destination, step)) {
        platform::logf("copy %s failed: %s", source.c_str(), std::strerror(errno));
        return {};
    }
    return destination;
}

bool Downloading::insert(Downloading& record)
{
    DatabaseHelper db;
    // The new row goes after every unfinished row: with priorities 2 and 5 pending it gets 6. With
    // no value returned, record.priority stays as passed.
    Text highest = db.executeScalar("select MAX(Priority) from Downloading where Status<>?",
                                    {int64_t(DownloadStatusComplete)});
    if (highest && !highest->empty())
        record.priority = 1 + std::atoi(highest->c_str());
    const std::string sql =
        "insert into Downloading (Name,Url,Referrer,Progress,Status,Size,Duration,MediaInfo,PlayPosition,Priority,"
        "PlayTime,Thumbnail,DownloadVideoId,DownloadVideoInfoUrl,DownloadType) values "
        "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    platform::logf("downloading insert sql:%s", sql.c_str());
    bool inserted = db.executeNonQuery(
        sql, {record.name, record.url, record.referrer, int64_t(record.progress), int64_t(record.status),
              int64_t(record.size), int64_t(record.duration), record.mediaInfo, int64_t(record.playPosition),
              int64_t(record.priority), record.playTime, record.thumbnailUrl, int64_t(record.downloadVideoId),
              record.downloadVideoInfoUrl, int64_t(record.downloadType)});
    if (inserted) {
        // The id is read back by Url, taking the highest Id; when nothing is found record.id keeps
        // its old value.
        Text id = db.executeScalar("select Id from Downloading where Url=? order by Id desc limit 1", {record.url});
        if (id)
            record.id = std::atoi(id->c_str());
    }
    return inserted;
}

bool Downloading::deleteById(int id)
{
    std::string folder = Setting::getDownloadingFolder() + "/" + std::to_string(id);
    if (platform::fileExists(folder)) {
        std::error_code error;
        // Errors are ignored through `error`, and the row is deleted whether or not the folder
        // went away.
        std::filesystem::remove_all(folder, error);
        platform::logLine("delete");
    }
    return deleteRow(id);
}

bool Downloading::deleteRow(int id)
{
    DatabaseHelper db;
    return db.executeNonQuery("delete from Downloading where Id=?", {int64_t(id)});
}

// executeNonQuery can succeed while matching no row, so the row is read back: from 0 to 1 on a row
// already paused (2) re-reads 2 and gives false; a deleted row gives false too.
bool Downloading::updateStatusFrom(int id, int from, int to)
{
    DatabaseHelper db;
    if (!db.executeNonQuery("update Downloading set Status=? where Id=? and Status=?",
                            {int64_t(to), int64_t(id), int64_t(from)}))
        return false;
    auto record = getDownloadingById(id);
    return record && record->status == to;
}

bool Downloading::updateStatus(int id, int status)
{
    DatabaseHelper db;
    return db.executeNonQuery("update Downloading set Status=? where Id=?", {int64_t(status), int64_t(id)});
}

bool Downloading::updateProgress(int id, int progress, uint64_t size, int duration)
{
    DatabaseHelper db;
    return db.executeNonQuery("update Downloading set Progress=?,Size=?,Duration=? where Id=?",
                              {int64_t(progress), int64_t(size), int64_t(duration), int64_t(id)});
}

// Downloading, paused and failed rows become waiting; complete rows stay.
bool Downloading::startAll()
{
    DatabaseHelper db;
    return db.executeNonQuery("update Downloading set Status=? where Status!=? and Status!=?",
                              {int64_t(DownloadStatusWaiting), int64_t(DownloadStatusComplete),
                               int64_t(DownloadStatusWaiting)});
}

// Waiting and downloading rows become paused; failed and complete rows are left alone.
bool Downloading::stopAll()
{
    DatabaseHelper db;
    return db.executeNonQuery("update Downloading set Status=? where Status=? or Status=?",
                              {int64_t(DownloadStatusPaused), int64_t(DownloadStatusWaiting),
                               int64_t(DownloadStatusDownloading)});
}

// Newest first.
DownloadingList Downloading::getDownloading() { return select(" order by Id desc"); }

DownloadingList Downloading::getDownloading(int status)
{
    if (status != DownloadStatusComplete)
        return select(" where Status=? order by Priority,Id", {int64_t(status)});
    // The SQL order is only a starting point: the stable sort keeps it for names that compare
    // equal, and "A.mp4" comes before "b.mp4" whatever the case.
    DownloadingList list = select(" where Status=? order by Name", {int64_t(status)});
    QCollator collator;  // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&collator](const DownloadingPtr& a, const DownloadingPtr& b) {
        return collator.compare(QString::fromStdString(lastPathComponent(a->name)),
                                QString::fromStdString(lastPathComponent(b->name))) < 0;
    });
    return list;
}

// nullopt means the read failed, an empty set that the table has no rows.
std::optional<std::set<int>> Downloading::getDownloadingIds()
{
    auto rows = DatabaseHelper().queryAll("select Id from Downloading");
    if (!rows)
        return std::nullopt;
    std::set<int> ids;
    for (const auto& row : *rows)
        ids.insert(int(integer(row, "Id")));
    return ids;
}

DownloadingPtr Downloading::getDownloadingById(int id)
{
    DownloadingList list = select(" where Id=?", {int64_t(id)});
    return list.empty() ? nullptr : list.front();
}

DownloadingPtr Downloading::getDownloadingByUrl(const std::string& url)
{
    DownloadingList list = select(" where Url=?", {url});
    return list.empty() ? nullptr : list.front();
}

// The waiting row with the lowest Priority, then the lowest Id; null when none is waiting.
DownloadingPtr Downloading::getNextDownloading()
{
    DownloadingList list = select(" where Status=? order by Priority,Id limit 1", {int64_t(DownloadStatusWaiting)});
    return list.empty() ? nullptr : list.front();
}

// Missing columns give 0 or "", so a partial row still yields a record.
DownloadingPtr Downloading::parseFromDatabase(const DatabaseHelper::Row& row)
{
    auto record = std::make_shared<Downloading>();
    record->id = int(integer(row, "Id"));
    record->name = text(row, "Name");
    record->url = text(row, "Url");
    record->referrer = text(row, "Referrer");
    record->progress = int(integer(row, "Progress"));
    record->status = int(integer(row, "Status"));
    record->size = uint64_t(integer(row, "Size"));
    record->duration = int(integer(row, "Duration"));
    record->mediaInfo = text(row, "MediaInfo");
    record->playPosition = int(integer(row, "PlayPosition"));
    record->priority = int(integer(row, "Priority"));
    record->playTime = integer(row, "PlayTime");
    record->thumbnailUrl = text(row, "Thumbnail");
    record->downloadVideoId = int(integer(row, "DownloadVideoId"));
    record->downloadVideoInfoUrl = text(row, "DownloadVideoInfoUrl");
    record->downloadType = int(integer(row, "DownloadType"));
    return record;
}

// A failed query (nullopt) gives an empty list, the same as no rows.
DownloadingList Downloading::getDownloadingFromQueryResult(const std::optional<DatabaseHelper::Rows>& rows)
{
    DownloadingList list;
    if (!rows)
        return list;
    for (const auto& row : *rows)
        list.push_back(parseFromDatabase(row));
    return list;
}
