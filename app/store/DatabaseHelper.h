// The local SQLite store: configuration, favourites, play and search
// history, channels added to the first page, the download queue, programme
// reminders and two user settings.
//
// Design: a DatabaseHelper is short-lived and cheap. Every operation opens
// the database file, runs its statement and closes it again, through
// DatabaseAccess: one process-wide lock serialises the statements of all
// instances and threads, no connection outlives an operation, and a file
// locked by another process never holds the main thread for more than a
// moment (a read then fails quietly; a write is made once the lock goes, in
// order, and counts as done). Each write is one transaction. Texts go in as
// bound parameters, so any text (quotes included) is stored unchanged; an
// absent text is stored as "(null)" and reads back as the empty text.
#pragma once

#include "app/content/ChannelAdd.h"
#include "app/content/ConfigStore.h"
#include "app/content/Values.h"
#include "app/content/Video.h"
#include "app/store/SqliteConnection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

class DatabaseHelper {
public:
    // A value bound to a "?" of a statement: an integer, a text, or an
    // absent text (stored as "(null)").
    using SqlValue = ::SqlValue;
    using Row = SqlRow;  // column name -> text; NULL columns have no entry
    using Rows = SqlRows;

    // Copies the template when the database file is missing or empty.
    DatabaseHelper();
    // The same on another file (tests, tools).
    explicit DatabaseHelper(std::string databasePath);
    ~DatabaseHelper();
    DatabaseHelper(const DatabaseHelper&) = delete;
    DatabaseHelper& operator=(const DatabaseHelper&) = delete;

    const std::string& getDatabasePath() const { return databasePath; }

    bool openDatabase();
    void closeDatabase();

    // Rows of the statement, or null when it fails (message printed), the
    // file stays locked past the caller's wait, or it returns no rows. A
    // stored "(null)" reads as the empty text.
    std::optional<Rows> query(const std::string& sql, const std::vector<SqlValue>& params = {});
    // Rows of the statement, possibly none; null only when it fails or the
    // file stays locked past the caller's wait. For callers that must tell
    // "nothing stored" from "could not read".
    std::optional<Rows> queryAll(const std::string& sql, const std::vector<SqlValue>& params = {});
    // False (message printed) when the statement fails. True when it is
    // written, or put off because the file is locked (it is written once
    // the lock goes, before any later write to the file).
    bool executeNonQuery(const std::string& sql, const std::vector<SqlValue>& params = {});
    // The first row's first column (by column order), or null.
    Text executeScalar(const std::string& sql, const std::vector<SqlValue>& params = {});

    // A text as an SQL literal: single quotes with every "'" doubled; an
    // absent text as '(null)'. For callers that build statement texts.
    static std::string quote(const Text& text);

    // Configuration.
    Text getConfig(const std::string& name);
    bool setConfig(const std::string& name, const std::string& value);
    void upgradeDatabase(int fromVersion, int newVewsion);
    void upgradeDatabase(int version);

    // Videos: favourites (1), play history (2), search history (3).
    std::optional<VideoList> getVideos(int videoType);
    bool insertVideo(const Video& video, int videoType);
    bool updateVideo(int videoId, int playPosition);
    bool deleteVideo(int videoId, const Text& videoInfoUrl, int videoType);
    bool checkVideo(int videoId, const Text& videoInfoUrl, int videoType);
    bool deleteAllVideo(int videoType);
    bool deleteAllVideo(const Text& title, int videoType);
    bool checkVideoByTitle(const Text& title);

    // Channels added to the first page.
    std::optional<ChannelAddList> getChannelAdds();
    bool insertChannelAdd(const ChannelAdd& channel, int channelAddType);
    bool deleteChannelAdds(int channelAddType);
    bool checkChannelAdd(int channelTopicType, int channelAddType);

    // Programme reminders.
    bool insertLiveState(int stageId, const Text& programName);
    bool deleteLiveStateById(int stageId);
    bool checkLiveStateById(int stageId);

    // User settings ("autoFullScreen", "autoPlayNext").
    bool setSetting(const std::string& name, int stats);
    bool updataSetting(const std::string& name, int stats);
    bool getSettingStats(const std::string& name);
    // The stored number of a setting (the player's volume), or nothing when
    // the setting was never stored.
    std::optional<int> getSettingValue(const std::string& name);

    // Waits up to `seconds` for the writes put off while a file was locked;
    // true when none is left. For an end that skips the exit hooks (which
    // wait for them too). Any thread.
    static bool finishPendingWrites(double seconds);

    // Installs the database as the configuration store of the endpoint
    // catalogue (Setting::getConfig, Setting::checkDatabaseVersion). Done
    // once already at start-up in every program that links the store.
    static void installAsConfigStore();

private:
    void prepareFile();
    bool needsTemplate() const;

    sqlite3* database = nullptr;  // only between openDatabase and closeDatabase; statements use their own
    std::string databasePath;
};

// The catalogue's configuration store over a DatabaseHelper per call.
class DatabaseConfigStore : public ConfigStore {
public:
    DatabaseConfigStore() = default;
    explicit DatabaseConfigStore(std::string databasePath) : _path(std::move(databasePath)) {}
    Text getConfig(const std::string& key) override;
    bool setConfig(const std::string& key, const std::string& value) override;
    void upgradeDatabase(int from, int to) override;

private:
    std::string _path;  // empty: the default database
};
