// The offline download queue: one Downloading row per video, started in
// priority order through the engine's catcher functions up to a limit at a
// time, polled once a second, progress written back, stalled jobs
// restarted, and the screens told through two notifications.
//
// Threads: the queue's one worker thread, which the helper owns and joins
// when it is destroyed, does everything that holds _dataLock over disk,
// network or engine work: starting the next records (downloadNext), stopping
// and restarting jobs (toggleStatus, cancel, reset, stopAll) and the status
// poll (checkStatus, on the main loop's timer). The calls the screens make
// return at once: they write the row themselves when the lists must show the
// change at once, and post the rest to the worker; the answers come as the
// two notifications, posted on the main queue. The other public operations
// that take _dataLock (recursive) may wait for the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/download/Downloading.h"
#include "engine/api/catcher_manager.h"
#include "engine/download/catcher.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"

constexpr const char* kNotifyDownloadingChanged = "notify_downloading_changed";
constexpr const char* kNotifyDownloadingStatusChanged = "notify_downloadingstatus_changed";

class DownloadHelper {
public:
    static constexpr uint64_t kMinimumFreeSpace = 1ULL << 30;  // below 1 GiB nothing more is downloaded
    static constexpr int kStallChecks = 120;                    // unchanged checks before a restart
    static constexpr double kProgressSaveSeconds = 2.0;

    // The process-wide queue, created on first use (on the main thread).
    static DownloadHelper* getInstance();

    // checkInterval: seconds between status checks (tests shorten it); 0
    // schedules no timer and leaves checkStatus to the caller.
    explicit DownloadHelper(double checkInterval = 1.0);
    ~DownloadHelper();
    DownloadHelper(const DownloadHelper&) = delete;
    DownloadHelper& operator=(const DownloadHelper&) = delete;

    bool queue(const std::string& url, const std::string& name, const std::string& thumbnail, int downloadVideoId,
               const std::string& downloadVideoInfoUrl, int downloadType);
    void cancel(int id);
    void toggleStatus(int id);
    // Starts the next waiting records on the worker; with no network nothing,
    // and with too little free space everything stops as with stopAll.
    void downloadNext();
    void startAll();
    void stopAll();
    void pauseCurrent();
    void reset(int id);
    void changeDownloadCount(int count);
    void addBackUpForFileitems(int id);
    bool hasDownloading();
    // Blocks until the worker has done everything posted so far (the end of
    // the process, tests). Not from the worker.
    void waitUntilIdle();

    catcher_t* getCatcherPtr();
    // The same manager, typed, for the playlist player (ffpl_open): a video
    // played while it downloads attaches to the queue's own job.
    // Any thread: the reference is taken under the lock closeCatcher also
    // takes, so the manager cannot be closed between the two.
    RefPtr<VPlaylistCatchManager> getCatchManager();
    void closeCatcher();
    int startCatcherDownloading(const std::string& playlistPath, const std::string& folder);
    void stopCatcherDownloading(int jobId);
    void notifyStatusChanged(int downloadingId, int state, int speed, int progress, int64_t duration,
                             uint64_t fileSize);

    // Queues one poll of every running job (skipped while one is queued).
    void checkStatus();

    // Set while the application is in the background: progress is still
    // written, but no status notification is posted.
    std::atomic<bool> backgroundMode{false};

    // The storage guard: true when there is room to go on. By default the
    // Documents folder's file system must have kMinimumFreeSpace free.
    void setFreeSpaceCheck(std::function<bool()> check);
    static bool hasEnoughFreeSpace();

    // The records being downloaded now (copies).
    DownloadingList currentDownloads();
    int downloadCount();

private:
    struct ProgressState {
        double lastSaveTime = -1;  // seconds since 1970
        int64_t lastSpeed = 0;     // speed + percent at the last check
        int sameSpeedCount = 0;
    };
    void removeLeftoverFolders();
    catcher_t* catcherUnderLock();  // under _catcherLock: the manager, created when missing
    void downloadNextThread();
    bool startRecord(const DownloadingPtr& record);  // under _dataLock
    void forgetRunning(int id);
    void stopRunningJobs();
    void postDownloadingChanged(const DownloadingPtr& record = nullptr);
    void stopJobsThread();
    // The worker's half of toggleStatus and cancel: brings the job in line
    // with the row (none, paused or failed: stopped; waiting: it goes on).
    void settleRecord(int id);
    void resetThread(int id);
    void checkStatusThread();
    void countRunning();  // under _dataLock, after _currentDownLoadArray changed

    std::recursive_mutex _dataLock;
    bool _downloading = false;  // records left in status 1 were picked up; guarded by _dataLock
    // Created on first use under _catcherLock, not _dataLock: the player asks
    // for it on the main thread while the worker may hold _dataLock over a
    // job's open. Set back to null only with _dataLock and _catcherLock held.
    std::mutex _catcherLock;
    std::atomic<catcher_t*> _catcherPtr{nullptr};
    DownloadingList _currentDownLoadArray;            // guarded by _dataLock
    std::map<int, int> _currentCatcherDictionary;     // record id -> job id; guarded by _dataLock
    std::map<int, ProgressState> _currentStateDictionary;  // guarded by _dataLock
    std::atomic<int> _runningCount{0};  // _currentDownLoadArray.size(), readable without _dataLock
    std::atomic<int> _downloadCount;
    std::mutex _checkLock;
    std::function<bool()> _freeSpaceCheck;  // guarded by _checkLock
    std::mutex _insertLock;  // the duplicate check and the insert of queue() as one step

    std::unique_ptr<platform::Timer> _checkStatusTimer;
    std::atomic<bool> _checkQueued{false};  // a poll waits on the worker
    std::atomic<bool> _closing{false};
    platform::OperationQueue _worker{1};  // last: stopped first, before the state it uses
};
