/*
 * Reads and writes the application's SQLite file through DatabaseAccess. Reads run at once and
 * return nothing when the file stays locked; writes may be queued and still count as done.
 * Construction first builds a missing or empty file from the template script, in a side file.
 * Upgrades apply numbered schema steps inside one write, so a lock met midway rolls all of them
 * back and reruns them later. DatabaseConfigStore, installed as Setting's config store while
 * statics are initialised, opens a helper for each call.
 */
#include "app/store/DatabaseHelper.h"

#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "app/store/DatabaseAccess.h"
#include "app/store/TemplateSql.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

// Template files are made one at a time, so two threads never build the
// same side file.
std::mutex& templateLock() {
    // A function-local static, built on first use, so any thread can take it even during static
    // initialisation.
    static std::mutex lock;
    return lock;
}

using Outcome = SqliteConnection::Outcome;

// The Config name of the stored schema version.
constexpr const char* kVersionKey = "config_database_version";

// The statement with its parameters written in, for the log only.
std::string render(const std::string& sql, const std::vector<DatabaseHelper::SqlValue>& params) {
    // Example: "update Video set PlayPosition=? where VideoId=?" with {30, 7} gives "update Video
    // set PlayPosition=30 where VideoId=7". Text goes through quote, and a "?" beyond the last
    // parameter is copied as it stands.
    std::string out;
    size_t next = 0;
    for (char c : sql) {
        if (c == '?' && next < params.size()) {
            const auto& value = params[next++];
            if (const int64_t* number = std::get_if<int64_t>(&value))
                out += std::to_string(*number);
            else if (const std::string* text = std::get_if<std::string>(&value))
                out += DatabaseHelper::quote(*text);
            else
                out += DatabaseHelper::quote(std::get<Text>(value));
            continue;
        }
        out += c;
    }
    return out;
}

std::string column(const DatabaseHelper::Row& row, const char* name) {
    auto it = row.find(name);
    // A column the row lacks reads as the empty string.
    return it == row.end() ? std::string() : it->second;
}

int intColumn(const DatabaseHelper::Row& row, const char* name) { return Utility::intValue(column(row, name)); }

// Queued counts as written: the write lands once the lock goes.
bool written(DatabaseAccess::WriteResult result) { return result != DatabaseAccess::NotWritten; }

// One upgrade step on an open connection. A statement that fails is logged
// and the step goes on, as separate statements would; only a lock met on
// the way stops it, so the whole step runs again later.
Outcome runUpgradeStep(SqliteConnection& connection, int version) {
    std::vector<std::pair<std::string, std::vector<DatabaseHelper::SqlValue>>> statements;
    // Only versions 2 and 3 have steps; any other version runs nothing and gives Done.
    if (version == 2) {
        statements.push_back(
            {"create table Video ([Id] INTEGER DEFAULT '0' NOT NULL PRIMARY KEY AUTOINCREMENT, [VideoId] INTEGER "
             "DEFAULT '0' NOT NULL, [PlayPosition] INTEGER DEFAULT '0' NOT NULL, [M3u8File] TEXT NOT NULL, [Title] "
             "TEXT NOT NULL, [Description] TEXT NULL, [PlayUrl] TEXT NULL, [ThumbnailUrl] TEXT NULL, [VideoInfoUrl] "
             "TEXT NULL, [ChannelType] INTEGER DEFAULT '0' NOT NULL, [Duration] TEXT NULL, [ShareUrl] TEXT NULL, "
             "[Artist] TEXT NULL, [Type] TEXT NULL, [PubTime] TEXT NULL, [VideoCount] TEXT NULL, [Score] TEXT  NOT "
             "NULL, [VideoType] INTEGER DEFAULT '0' NOT NULL)",
             {}});
    } else if (version == 3) {
        // Both settings rows share one statement text with different values: autoFullScreen starts
        // at 0 and autoPlayNext at 1.
        const std::string insertSetting = "insert into Setting(SettingStats, SettingType) values (?, ?)";
        statements = {
            {"CREATE TABLE IF NOT EXISTS Downloading ([Id] INTEGER DEFAULT '0' NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "[Name] TEXT, [Url] TEXT, [Referrer] TEXT,[Progress] int,[Status] int,[Size] long,[Duration] "
             "int,[MediaInfo] TEXT,[PlayPosition] int,[Priority] int,[PlayTime] int,[Thumbnail] "
             "TEXT,[DownloadVideoId] INTEGER DEFAULT '0',[DownloadVideoInfoUrl] TEXT,[DownloadType] INTEGER DEFAULT "
             "'0')",
             {}},
            {"CREATE TABLE IF NOT EXISTS ChannelAdd ([Id] INTEGER DEFAULT '0' NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "[ChannelAddId] INTEGER DEFAULT '0' NOT NULL, [ChannelName] TEXT, [ChannelTopicType] INTEGER DEFAULT "
             "'0', [ChannelSelectType] INTEGER DEFAULT '0')",
             {}},
            {"CREATE TABLE IF NOT EXISTS Setting ([Id] INTEGER DEFAULT '0' NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "[SettingStats] INTEGER DEFAULT '0' NOT NULL, [SettingType] TEXT)",
             {}},
            {insertSetting, {int64_t{0}, std::string("autoFullScreen")}},
            {insertSetting, {int64_t{1}, std::string("autoPlayNext")}},
            {"CREATE TABLE IF NOT EXISTS LiveState ([Id] INTEGER DEFAULT '0' NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "[LiveStateId] INTEGER DEFAULT '0' NOT NULL, [LivePName] TEXT)",
             {}},
        };
    }
    for (const auto& [sql, params] : statements) {
        // Only statements with parameters are logged here, which are the two settings rows of
        // version 3.
        if (!params.empty())
            platform::logLine(render(sql, params));
        // Failed does not stop the loop: a create that fails, for example on a table that already
        // exists, is followed by the rest of the step.
        if (connection.run(sql, params) == SqliteConnection::Busy)
            return SqliteConnection::Busy;
    }
    return SqliteConnection::Done;
}

Outcome runUpgrade(SqliteConnection& connection, int fromVersion, int toVersion) {
    // Example: from 1 to 3 runs step 2 then step 3; from 3 to 3 runs none.
    for (int version = fromVersion + 1; version <= toVersion; ++version)
        if (runUpgradeStep(connection, version) == SqliteConnection::Busy)
            return SqliteConnection::Busy;
    return SqliteConnection::Done;
}

// A program that links the store reads its configuration from the database
// without further set-up, so the version check at launch cannot silently
// skip the upgrade. Tests and tools may install another store later.
[[maybe_unused]] const bool g_installedAsConfigStore = [] {
    // Runs when this file's statics are initialised.
    Setting::setConfigStore(std::make_shared<DatabaseConfigStore>());
    return true;
}();

}  // namespace

DatabaseHelper::DatabaseHelper() : DatabaseHelper(Setting::getDatabasePath()) {}

// Every helper builds the file from the template as it is constructed, when the file was missing,
// so later queries find it.
DatabaseHelper::DatabaseHelper(std::string path) : databasePath(std::move(path)) { prepareFile(); }

DatabaseHelper::~DatabaseHelper() { closeDatabase(); }

// An empty file is what an interrupted copy or a full disk leaves behind; it
// holds no tables, so it is replaced like a missing file.
bool DatabaseHelper::needsTemplate() const {
    struct stat info {};
    // A stat failure other than a missing file, such as no permission, leaves the file alone.
    if (::stat(databasePath.c_str(), &info) != 0)
        return errno == ENOENT;
    // An existing file needs the template only when it is a regular file of zero bytes; a folder
    // of that name does not.
    return S_ISREG(info.st_mode) && info.st_size == 0;
}

void DatabaseHelper::prepareFile() {
    if (!needsTemplate())
        return;
    std::lock_guard<std::mutex> lock(templateLock());
    // Checked again under the lock, because another thread may have made the file while this one
    // waited.
    if (!needsTemplate())
        return;
    // Built in a side file and renamed, so a half-made database never appears
    // under the real name.
    std::string temp = databasePath + ".new";
    // Clears a side file that a failed earlier attempt left behind.
    std::remove(temp.c_str());
    sqlite3* db = nullptr;
    char* error = nullptr;
    // sqlite3_exec runs the whole template script, which may hold many statements.
    bool ok = sqlite3_open(temp.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, kTemplateDatabaseSql, nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        platform::logf("copyItemAtPath error: %s", error ? error : (db ? sqlite3_errmsg(db) : "cannot create the file"));
    // Both calls accept null, so they run on every path.
    sqlite3_free(error);
    sqlite3_close(db);
    // Owner only: it holds the play and search history.
    ok = ok && platform::restrictToOwner(temp);
    if (ok && std::rename(temp.c_str(), databasePath.c_str()) != 0)
        platform::logf("copyItemAtPath error: cannot rename %s", temp.c_str());
    // After a successful rename the side file is gone and this does nothing; after a failure it
    // removes it.
    std::remove(temp.c_str());
}

// Closes any handle this helper already holds, so opening twice does not leak the first.
bool DatabaseHelper::openDatabase() {
    closeDatabase();
    // NOMUTEX opens the connection without SQLite's own locking, so the handle must stay on one
    // thread at a time.
    if (sqlite3_open_v2(databasePath.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; that handle carries the
        // message and is then closed.
        platform::logf("%s", database ? sqlite3_errmsg(database) : "cannot open the database");
        closeDatabase();
        return false;
    }
    return true;
}

void DatabaseHelper::closeDatabase() {
    if (database) {
        sqlite3_close(database);
        database = nullptr;
    }
}

std::string DatabaseHelper::quote(const Text& text) {
    // Example: O'Neil becomes 'O''Neil'. A null Text is quoted as SqliteConnection::kNullText.
    std::string value = text ? *text : SqliteConnection::kNullText;
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

std::optional<DatabaseHelper::Rows> DatabaseHelper::query(const std::string& sql, const std::vector<SqlValue>& params) {
    auto rows = queryAll(sql, params);
    // A failed read, a locked file and no rows all give nullopt here. Callers that test has_value
    // therefore read "not found" for each of them.
    if (!rows || rows->empty())
        return std::nullopt;
    return rows;
}

// Unlike query, an empty result comes back as an empty list.
std::optional<DatabaseHelper::Rows> DatabaseHelper::queryAll(const std::string& sql, const std::vector<SqlValue>& params) {
    Rows rows;
    Outcome outcome = DatabaseAccess::shared().read(
        databasePath, [&](SqliteConnection& connection) { return connection.run(sql, params, &rows); });
    if (outcome != SqliteConnection::Done)
        return std::nullopt;
    return rows;
}

bool DatabaseHelper::executeNonQuery(const std::string& sql, const std::vector<SqlValue>& params) {
    // The work keeps copies: a write put off runs after this call returns.
    return written(DatabaseAccess::shared().write(
        databasePath, [sql, params](SqliteConnection& connection) { return connection.run(sql, params); },
        render(sql, params)));
}

Text DatabaseHelper::executeScalar(const std::string& sql, const std::vector<SqlValue>& params) {
    Text result;
    Outcome outcome = DatabaseAccess::shared().read(
        databasePath, [&](SqliteConnection& connection) { return connection.scalar(sql, params, &result); });
    // A read that stays locked or fails gives nullopt.
    return outcome == SqliteConnection::Done ? result : std::nullopt;
}

Text DatabaseHelper::getConfig(const std::string& name) {
    auto rows = query("select Value from Config where Name=?", {name});
    if (!rows)
        return std::nullopt;
    // Only the first row counts when several rows share the name.
    auto it = rows->front().find("Value");
    if (it == rows->front().end())
        return std::nullopt;
    return it->second;
}

bool DatabaseHelper::setConfig(const std::string& name, const std::string& value) {
    // Update or insert decided inside the write itself: a write put off while
    // the file is locked must not insert a second row for a name that is
    // there by the time it runs.
    auto upsert = [name, value](SqliteConnection& connection) {
        Outcome outcome = connection.run("update Config set Value=? where Name=?", {value, name});
        // SQLite's change count includes rows set to the value they already held. Zero therefore
        // means no row has this name, and the insert adds the first one.
        if (outcome == SqliteConnection::Done && connection.changes() == 0)
            outcome = connection.run("insert into Config (Name,Value) values(?,?)", {name, value});
        return outcome;
    };
    return written(DatabaseAccess::shared().write(databasePath, upsert, "setConfig " + name + "=" + value));
}

void DatabaseHelper::upgradeDatabase(int fromVersion, int newVewsion) {
    // Nothing to do when already at or past the target. The write's result is not reported to the
    // caller.
    if (fromVersion >= newVewsion)
        return;
    DatabaseAccess::shared().write(
        databasePath,
        [fromVersion, newVewsion](SqliteConnection& connection) {
            return runUpgrade(connection, fromVersion, newVewsion);
        },
        "upgradeDatabase " + std::to_string(fromVersion) + " to " + std::to_string(newVewsion));
}

// One step only: version 3 runs the step from 2 to 3.
void DatabaseHelper::upgradeDatabase(int version) { upgradeDatabase(version - 1, version); }

std::optional<VideoList> DatabaseHelper::getVideos(int videoType) {
    // Newest first by Id; an empty table gives nullopt, not an empty list.
    auto rows = query("select * from Video where VideoType=? order by Id desc", {int64_t{videoType}});
    if (!rows)
        return std::nullopt;
    VideoList videos;
    for (const Row& row : *rows) {
        auto video = std::make_shared<Video>();
        video->videoId = intColumn(row, "VideoId");
        video->title = column(row, "Title");
        video->description = column(row, "Description");
        video->playUrl = column(row, "PlayUrl");
        video->thumbnailUrl = column(row, "ThumbnailUrl");
        video->videoInfoUrl = column(row, "VideoInfoUrl");
        video->channelType = intColumn(row, "ChannelType");
        video->duration = column(row, "Duration");
        video->shareUrl = column(row, "ShareUrl");
        video->artist = column(row, "Artist");
        video->type = column(row, "Type");
        video->playPosition = intColumn(row, "PlayPosition");
        video->m3u8File = column(row, "M3u8File");
        video->pubTime = Utility::localDateFromString(column(row, "PubTime"), "yyyy-MM-dd HH:mm");
        video->videoCount = column(row, "VideoCount");
        video->score = column(row, "Score");
        videos.push_back(std::move(video));
    }
    return videos;
}

bool DatabaseHelper::insertVideo(const Video& v, int videoType) {
    const std::string sql =
        "insert into Video(VideoId, PlayPosition ,M3u8File ,Title, Description, PlayUrl, ThumbnailUrl, VideoInfoUrl, "
        "ChannelType, Duration, ShareUrl, Artist, Type, PubTime, VideoCount, Score, VideoType) values (?, ?, ?,?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // Seventeen values in the order of the column list above; the last one is videoType, not a
    // field of the video.
    std::vector<SqlValue> params = {int64_t{v.videoId}, int64_t{v.playPosition}, v.m3u8File,    v.title,
                                    v.description,      v.playUrl,              v.thumbnailUrl, v.videoInfoUrl,
                                    int64_t{v.channelType}, v.duration,         v.shareUrl,     v.artist,
                                    v.type,             v.getPubTimeString(),   v.videoCount,   v.score,
                                    int64_t{videoType}};
    // The same rendered text also names the write in DatabaseAccess's log lines when it is queued
    // or fails.
    platform::logLine(render(sql, params));
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::updateVideo(int videoId, int playPosition) {
    const std::string sql = "update Video set PlayPosition=?  where VideoId=?";
    std::vector<SqlValue> params = {int64_t{playPosition}, int64_t{videoId}};
    // Updates every row with this VideoId, whatever its VideoType.
    platform::logLine("updateVideo =" + render(sql, params));
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::deleteVideo(int videoId, const Text& videoInfoUrl, int videoType) {
    // Example: a videoId of 0 or below matches by VideoInfoUrl instead, so a video with no id is
    // found by its info URL.
    if (videoId > 0)
        return executeNonQuery("delete from Video where VideoId=? and VideoType=?", {int64_t{videoId}, int64_t{videoType}});
    return executeNonQuery("delete from Video where VideoInfoUrl=? and VideoType=?", {videoInfoUrl, int64_t{videoType}});
}

bool DatabaseHelper::checkVideo(int videoId, const Text& videoInfoUrl, int videoType) {
    // True only when a row is found; a locked file reads as absent.
    if (videoId > 0)
        return query("select Id from Video where VideoId=? and VideoType=?", {int64_t{videoId}, int64_t{videoType}})
            .has_value();
    return query("select Id from Video where VideoInfoUrl=? and VideoType=?", {videoInfoUrl, int64_t{videoType}})
        .has_value();
}

bool DatabaseHelper::deleteAllVideo(int videoType) {
    return executeNonQuery("delete from Video where VideoType=?", {int64_t{videoType}});
}

// Deletes every row with that title and type, not just one video.
bool DatabaseHelper::deleteAllVideo(const Text& title, int videoType) {
    return executeNonQuery("delete from Video where Title = ? and VideoType=?", {title, int64_t{videoType}});
}

bool DatabaseHelper::checkVideoByTitle(const Text& title) {
    return query("select Id from Video where Title=?", {title}).has_value();
}

std::optional<ChannelAddList> DatabaseHelper::getChannelAdds() {
    // Highest ChannelAddId first; an empty table gives nullopt.
    auto rows = query("select * from ChannelAdd order by ChannelAddId desc");
    if (!rows)
        return std::nullopt;
    ChannelAddList list;
    for (const Row& row : *rows) {
        // Logs the Id column of each row as it is read.
        platform::logLine(column(row, "Id"));
        auto channel = std::make_shared<ChannelAdd>();
        channel->channelAddId = intColumn(row, "ChannelAddId");
        channel->channelName = column(row, "ChannelName");
        channel->channelTopicType = intColumn(row, "ChannelTopicType");
        channel->chanelSelectType = intColumn(row, "ChannelSelectType");
        list.push_back(std::move(channel));
    }
    return list;
}

bool DatabaseHelper::insertChannelAdd(const ChannelAdd& channel, int channelAddType) {
    const std::string sql =
        "insert into ChannelAdd(ChannelAddId, ChannelName, ChannelTopicType ,ChannelSelectType) values (?, ?, ?, ?)";
    // channelAddType, not the channel's own select type, fills ChannelSelectType.
    std::vector<SqlValue> params = {int64_t{channel.channelAddId}, channel.channelName, int64_t{channel.channelTopicType},
                                    int64_t{channelAddType}};
    platform::logLine(render(sql, params));
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::deleteChannelAdds(int channelAddType) {
    const std::string sql = "delete from ChannelAdd where ChannelSelectType=?";
    std::vector<SqlValue> params = {int64_t{channelAddType}};
    platform::logLine(render(sql, params));
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::checkChannelAdd(int channelTopicType, int channelAddType) {
    return query("select Id from ChannelAdd where ChannelTopicType=? and ChannelSelectType=?",
                 {int64_t{channelTopicType}, int64_t{channelAddType}})
        .has_value();
}

bool DatabaseHelper::insertLiveState(int stageId, const Text& programName) {
    const std::string sql = "insert into LiveState(LiveStateId, LivePName) values (?, ?)";
    std::vector<SqlValue> params = {int64_t{stageId}, programName};
    platform::logLine(render(sql, params));
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::deleteLiveStateById(int stageId) {
    const std::string sql = "delete from LiveState where LiveStateId=?";
    std::vector<SqlValue> params = {int64_t{stageId}};
    platform::logLine(render(sql, params));
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::checkLiveStateById(int stageId) {
    return query("select Id from LiveState where LiveStateId=?", {int64_t{stageId}}).has_value();
}

bool DatabaseHelper::setSetting(const std::string& name, int stats) {
    // Always inserts, so calling it twice for one name leaves two rows.
    const std::string sql = "insert into Setting(SettingStats, SettingType) values (?, ?)";
    std::vector<SqlValue> params = {int64_t{stats}, name};
    platform::logLine(render(sql, params));
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::updataSetting(const std::string& name, int stats) {
    const std::string sql = "update Setting set SettingStats=? where SettingType = ? ";
    std::vector<SqlValue> params = {int64_t{stats}, name};
    platform::logLine(render(sql, params));
    // Changes every row of that name, so duplicates left by setSetting all follow.
    return executeNonQuery(sql, params);
}

bool DatabaseHelper::getSettingStats(const std::string& name) {
    const std::string sql = "select SettingStats from Setting where SettingType=?";
    std::vector<SqlValue> params = {name};
    platform::logLine(render(sql, params));
    auto rows = query(sql, params);
    if (!rows)
        return false;
    // The last row returned decides. Only the text "1" counts as true, so "2" reads false, as does
    // a missing row.
    return column(rows->back(), "SettingStats") == "1";
}

std::optional<int> DatabaseHelper::getSettingValue(const std::string& name) {
    const std::string sql = "select SettingStats from Setting where SettingType=?";
    std::vector<SqlValue> params = {name};
    auto rows = query(sql, params);
    if (!rows || rows->empty())
        return std::nullopt;
    const std::string value = column(rows->back(), "SettingStats");
    try {
        // std::stoi takes a leading number, so "12abc" gives 12. "abc", or a number past int's
        // range, throws and gives nullopt.
        return std::stoi(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Waits on the shared DatabaseAccess, so it covers queued writes for every file, not only this
// helper's.
bool DatabaseHelper::finishPendingWrites(double seconds) { return DatabaseAccess::shared().finishPendingWrites(seconds); }

void DatabaseHelper::installAsConfigStore() { Setting::setConfigStore(std::make_shared<DatabaseConfigStore>()); }

Text DatabaseConfigStore::getConfig(const std::string& key) {
    // A fresh helper for each call, so each call checks the file and may build it from the
    // template.
    if (_path.empty())
        return DatabaseHelper().getConfig(key);
    return DatabaseHelper(_path).getConfig(key);
}

bool DatabaseConfigStore::setConfig(const std::string& key, const std::string& value) {
    if (_path.empty())
        return DatabaseHelper().setConfig(key, value);
    return DatabaseHelper(_path).setConfig(key, value);
}

void DatabaseConfigStore::upgradeDatabase(int from, int to) {
    // The stored version is read again inside the upgrade's own transaction:
    // the version check before it may not have been able to read the file
    // (locked by another process) and taken it for a new one, or a second
    // instance may have upgraded it meanwhile. Steps already made never run
    // twice, so the settings rows are not inserted again.
    const std::string path = _path.empty() ? Setting::getDatabasePath() : _path;
    // Built only for its constructor, which makes the file from the template if it is missing,
    // before the write reads it.
    DatabaseHelper prepared(path);
    DatabaseAccess::shared().write(
        path,
        [from, to](SqliteConnection& connection) {
            Text stored;
            Outcome outcome =
                connection.scalar("select Value from Config where Name=?", {std::string(kVersionKey)}, &stored);
            // A locked read returns Busy, so the whole write waits or joins the backlog.
            if (outcome != SqliteConnection::Done)
                return outcome;
            // Example: from 1 to 3 with "2" stored runs only step 3. With no stored row, every
            // step after 1 runs. A stored value below 1 leaves the file alone.
            int start = from;
            if (stored) {
                int version = Utility::intValue(*stored);
                if (version < 1)
                    return outcome;  // a version the check leaves alone
                start = std::max(start, version);
            }
            return runUpgrade(connection, start, to);
        },
        "upgradeDatabase " + std::to_string(from) + " to " + std::to_string(to));
}
