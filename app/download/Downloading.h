// One video queued for offline viewing: a row of the Downloading table, its
// folder (named by the row id) and the statements that keep them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/download/PlaylistCopy.h"
#include "app/store/DatabaseHelper.h"

enum DownloadStatus {
    DownloadStatusWaiting = 0,
    DownloadStatusDownloading = 1,
    DownloadStatusPaused = 2,
    DownloadStatusComplete = 3,
    DownloadStatusFailed = 4,
};

class Downloading;
using DownloadingPtr = std::shared_ptr<Downloading>;
using DownloadingList = std::vector<DownloadingPtr>;

class Downloading {
public:
    int id = 0;
    std::string name;
    std::string url;  // the queued local playlist; unique within the queue
    std::string referrer;
    int progress = 0;  // percent
    int status = DownloadStatusWaiting;
    uint64_t size = 0;  // bytes known so far
    int duration = 0;   // milliseconds
    std::string mediaInfo;
    int playPosition = 0;
    int64_t playTime = 0;  // seconds since 1970; 0 for none
    int priority = 0;      // smaller first
    std::string thumbnailUrl;
    int downloadVideoId = 0;
    std::string downloadVideoInfoUrl;
    int downloadType = 0;

    // The record's folder (created when missing) and its playlist.
    static std::string getM3u8Folder(int id);
    static std::string getM3u8FilePath(int id);
    // Copies the playlist into the folder as "1.m3u8" and leaves the source
    // where a player may be about to open it; the destination, or "" when
    // the copy failed. An existing destination is kept as it is. The copy is
    // written under a temporary name and renamed, so one cut short (a full
    // disk) leaves nothing and a later try starts afresh.
    static std::string copyPathToPath(const std::string& source, const std::string& folder);
    // Replaces how the bytes are copied (tests simulate
    // a full disk with it); an empty step restores the real copy.
    static void setCopyStep(playlist_copy::CopyStep step);

    static bool insert(Downloading& record);
    // The row and the record's folder.
    static bool deleteById(int id);
    // The row alone: the folder stays until its job has stopped.
    static bool deleteRow(int id);
    static bool updateStatus(int id, int status);
    // Sets `to` only while the row is still in `from`, so a start cannot
    // overwrite a pause written meanwhile; true when the row is in `to` now.
    static bool updateStatusFrom(int id, int from, int to);
    static bool updateProgress(int id, int progress, uint64_t size, int duration);
    static bool startAll();
    static bool stopAll();

    static DownloadingList getDownloading();
    static DownloadingList getDownloading(int status);
    static DownloadingPtr getDownloadingById(int id);
    // The ids of every row; null when the table could not be read (locked,
    // damaged), which is not the same as an empty queue.
    static std::optional<std::set<int>> getDownloadingIds();
    static DownloadingPtr getDownloadingByUrl(const std::string& url);
    static DownloadingPtr getNextDownloading();

    static DownloadingPtr parseFromDatabase(const DatabaseHelper::Row& row);
    static DownloadingList getDownloadingFromQueryResult(const std::optional<DatabaseHelper::Rows>& rows);
};
