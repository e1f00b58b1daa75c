#include "app/download/DownloadHelper.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace {

double nowSeconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return double(now.tv_sec) + now.tv_usec / 1e6;
}

}  // namespace

DownloadHelper* DownloadHelper::getInstance()
{
    static std::mutex lock;
    static DownloadHelper* instance = nullptr;  // lives for the whole process
    std::lock_guard<std::mutex> hold(lock);
    if (!instance) {
        instance = new DownloadHelper();
        // The queue is never destroyed, but a stop posted at quit must reach
        // the jobs and the rows before the process ends.
        std::atexit([] { instance->waitUntilIdle(); });
    }
    return instance;
}

void DownloadHelper::waitUntilIdle() { _worker.waitUntilIdle(); }

DownloadHelper::DownloadHelper(double checkInterval) : _downloadCount(Setting::getDownloadCount())
{
    removeLeftoverFolders();
    _downloading = false;
    if (checkInterval > 0)
        _checkStatusTimer = platform::Timer::scheduled(checkInterval, true, [this] { checkStatus(); });
}

DownloadHelper::~DownloadHelper()
{
    _closing = true;
    _checkStatusTimer.reset();
    _worker.cancelAll();
    _worker.waitUntilIdle();
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    closeCatcher();
}

void DownloadHelper::removeLeftoverFolders()
{
    // A database that cannot be read now (locked past the busy time-out,
    // damaged) says nothing about which folders are leftovers: keep them all.
    auto ids = Downloading::getDownloadingIds();
    if (!ids) {
        platform::logLine("downloading folders kept: the database could not be read");
        return;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Setting::getDownloadingFolder(), error)) {
        int id = std::atoi(entry.path().filename().c_str());
        if (ids->count(id))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void DownloadHelper::setFreeSpaceCheck(std::function<bool()> check)
{
    std::lock_guard<std::mutex> hold(_checkLock);
    _freeSpaceCheck = std::move(check);
}

bool DownloadHelper::hasEnoughFreeSpace() { return platform::freeSpace(platform::documentsFolder()) >= kMinimumFreeSpace; }

DownloadingList DownloadHelper::currentDownloads()
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    DownloadingList copies;
    for (const auto& record : _currentDownLoadArray)
        copies.push_back(std::make_shared<Downloading>(*record));
    return copies;
}

int DownloadHelper::downloadCount() { return _downloadCount; }

void DownloadHelper::countRunning() { _runningCount = int(_currentDownLoadArray.size()); }

void DownloadHelper::postDownloadingChanged(const DownloadingPtr& record)
{
    std::map<std::string, std::any> info;
    if (record)
        info["1"] = std::make_shared<Downloading>(*record);  // a snapshot the worker won't touch again
    platform::runOnMain([this, info] {
        platform::NotificationCenter::defaultCenter().post(kNotifyDownloadingChanged, this, info);
    });
}

bool DownloadHelper::queue(const std::string& url, const std::string& name, const std::string& thumbnail,
                           int downloadVideoId, const std::string& downloadVideoInfoUrl, int downloadType)
{
    // Only the database and the running count: the worker may hold
    // _dataLock for as long as opening a job takes.
    if (url.empty() || name.empty())
        return false;
    {
        std::lock_guard<std::mutex> hold(_insertLock);
        if (Downloading::getDownloadingByUrl(url))
            return false;
        Downloading record;
        record.name = name;
        record.url = url;
        record.status = DownloadStatusWaiting;
        record.thumbnailUrl = thumbnail;
        record.downloadVideoId = downloadVideoId;
        record.downloadVideoInfoUrl = downloadVideoInfoUrl;
        record.downloadType = downloadType;
        if (!Downloading::insert(record))
            return false;
    }
    postDownloadingChanged();
    if (_runningCount < _downloadCount)
        downloadNext();
    return true;
}

void DownloadHelper::forgetRunning(int id)
{
    _currentCatcherDictionary.erase(id);
    _currentStateDictionary.erase(id);
    std::erase_if(_currentDownLoadArray, [id](const DownloadingPtr& record) { return record->id == id; });
    countRunning();
}

void DownloadHelper::cancel(int id)
{
    // The row goes at once, so no list shows it again; its job stops and its
    // folder goes on the worker, which may hold the lock for a while.
    Downloading::deleteRow(id);
    _worker.add([this, id] { settleRecord(id); });
}

void DownloadHelper::toggleStatus(int id)
{
    // Decided from the row, which the worker keeps in step with the jobs, and
    // written at once; the worker then stops or starts the job.
    DownloadingPtr record = Downloading::getDownloadingById(id);
    if (!record)
        return;
    switch (record->status) {
    case DownloadStatusDownloading:
    case DownloadStatusWaiting:
        record->status = DownloadStatusPaused;
        break;
    case DownloadStatusPaused:
    case DownloadStatusFailed:
        record->status = DownloadStatusWaiting;
        break;
    default:
        return;
    }
    Downloading::updateStatus(id, record->status);
    {
        // The running record's figures are newer than the row's; when the
        // worker holds them, the row's do until it posts its own.
        std::unique_lock<std::recursive_mutex> hold(_dataLock, std::try_to_lock);
        if (hold)
            for (const auto& running : _currentDownLoadArray)
                if (running->id == id) {
                    record->progress = running->progress;
                    record->size = running->size;
                    record->duration = running->duration;
                }
    }
    postDownloadingChanged(record);
    _worker.add([this, id] { settleRecord(id); });
}

void DownloadHelper::settleRecord(int id)
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    if (_closing)
        return;
    DownloadingPtr row = Downloading::getDownloadingById(id);
    auto job = _currentCatcherDictionary.find(id);
    DownloadingPtr running;
    for (const auto& record : _currentDownLoadArray)
        if (record->id == id)
            running = record;
    if (!row) {  // cancelled
        if (job != _currentCatcherDictionary.end()) {
            stopCatcherDownloading(job->second);
            forgetRunning(id);
            downloadNext();
        }
        Downloading::deleteById(id);  // the folder; the row is gone already
        return;
    }
    if (running && row->status == DownloadStatusWaiting) {
        // Paused and resumed before the job stopped: it simply goes on.
        Downloading::updateStatusFrom(id, DownloadStatusWaiting, DownloadStatusDownloading);
        return;
    }
    if (running && row->status != DownloadStatusDownloading) {
        Downloading::updateProgress(id, running->progress, running->size, running->duration);
        running->status = row->status;
        if (job != _currentCatcherDictionary.end())
            stopCatcherDownloading(job->second);
        forgetRunning(id);
        postDownloadingChanged(running);
    }
    if (_runningCount < _downloadCount)
        downloadNext();
}

void DownloadHelper::downloadNext()
{
    if (_closing || !Utility::checkNetwork())
        return;
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> hold(_checkLock);
        check = _freeSpaceCheck;
    }
    if (!(check ? check() : hasEnoughFreeSpace())) {
        // Everything stops, not just the rows: a running job would go on
        // writing to the full disk.
        stopAll();
        return;
    }
    _worker.add([this] { downloadNextThread(); });
}

bool DownloadHelper::startRecord(const DownloadingPtr& record)
{
    std::string playlist = Downloading::copyPathToPath(record->url, Downloading::getM3u8Folder(record->id));
    if (playlist.empty())
        return false;
    Utility::addSkipBackupAttributeToItemAtURL(playlist);
    int job = startCatcherDownloading(playlist, Downloading::getM3u8Folder(record->id));
    if (job < 0)
        return false;
    _currentDownLoadArray.push_back(record);
    _currentCatcherDictionary[record->id] = job;
    countRunning();
    return true;
}

void DownloadHelper::downloadNextThread()
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    if (_closing)
        return;
    const int limit = _downloadCount;

    if (!_downloading) {
        _downloading = true;
        for (const auto& record : Downloading::getDownloading(DownloadStatusDownloading)) {
            if (_currentCatcherDictionary.count(record->id))
                continue;
            if (int(_currentDownLoadArray.size()) < limit) {
                if (!startRecord(record)) {
                    record->status = DownloadStatusFailed;
                    Downloading::updateStatus(record->id, DownloadStatusFailed);
                    postDownloadingChanged(record);
                }
            } else {
                Downloading::updateStatusFrom(record->id, DownloadStatusDownloading, DownloadStatusWaiting);
            }
        }
    }

    while (int(_currentDownLoadArray.size()) < limit && !_closing) {
        DownloadingPtr record = Downloading::getNextDownloading();
        if (!record)
            break;
        if (_currentCatcherDictionary.count(record->id)) {
            // Paused and resumed before its job stopped: one job per record.
            if (!Downloading::updateStatusFrom(record->id, DownloadStatusWaiting, DownloadStatusDownloading))
                break;
            continue;
        }
        if (!startRecord(record)) {
            // A missing or unreadable playlist: this record fails, the queue goes on.
            record->status = DownloadStatusFailed;
            Downloading::updateStatus(record->id, DownloadStatusFailed);
            postDownloadingChanged(record);
            continue;
        }
        // A pause or cancel written while the job opened stays; the worker
        // stops the job when it gets to that call.
        Downloading::updateStatusFrom(record->id, DownloadStatusWaiting, DownloadStatusDownloading);
        record->status = DownloadStatusDownloading;
    }
}

void DownloadHelper::stopRunningJobs()
{
    for (const auto& [id, job] : _currentCatcherDictionary)
        stopCatcherDownloading(job);
    _currentCatcherDictionary.clear();
    _currentStateDictionary.clear();
    _currentDownLoadArray.clear();
    countRunning();
}

void DownloadHelper::startAll()
{
    Downloading::startAll();
    postDownloadingChanged();
    downloadNext();
}

void DownloadHelper::stopAll()
{
    // The records are paused at once, so the screens (and the next launch,
    // should the process end first) see them paused; stopping the jobs waits
    // for their threads and goes to the worker, in turn after any start
    // already posted.
    Downloading::stopAll();
    postDownloadingChanged();
    _worker.add([this] { stopJobsThread(); });
}

void DownloadHelper::stopJobsThread()
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    // Whatever runs now was started before stopAll (later starts are posted
    // behind this), perhaps after its pause: a row still downloading is
    // paused as well. Rows a later startAll or toggle made waiting are left
    // alone; the start posted with them picks them up after this.
    DownloadingList running = _currentDownLoadArray;
    closeCatcher();  // stops and forgets the running jobs first
    for (const auto& record : running)
        Downloading::updateStatusFrom(record->id, DownloadStatusDownloading, DownloadStatusPaused);
    postDownloadingChanged();
}

void DownloadHelper::pauseCurrent()
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    postDownloadingChanged();
    closeCatcher();  // stops and forgets the running jobs first
    _downloading = false;
}

void DownloadHelper::reset(int id)
{
    _worker.add([this, id] { resetThread(id); });
}

void DownloadHelper::resetThread(int id)
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    if (_closing)
        return;
    if (auto job = _currentCatcherDictionary.find(id); job != _currentCatcherDictionary.end()) {
        stopCatcherDownloading(job->second);
        forgetRunning(id);
    }
    _downloading = false;
    downloadNext();
}

void DownloadHelper::changeDownloadCount(int count)
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    _downloadCount = count < 1 ? 1 : count;
    if (int(_currentDownLoadArray.size()) < _downloadCount) {
        downloadNext();
    } else {
        while (int(_currentDownLoadArray.size()) > _downloadCount) {
            DownloadingPtr record = _currentDownLoadArray.back();
            stopCatcherDownloading(_currentCatcherDictionary[record->id]);
            Downloading::updateProgress(record->id, record->progress, record->size, record->duration);
            Downloading::updateStatus(record->id, DownloadStatusWaiting);
            record->status = DownloadStatusWaiting;
            forgetRunning(record->id);
        }
    }
    postDownloadingChanged();
}

void DownloadHelper::addBackUpForFileitems(int id)
{
    std::error_code error;
    std::string folder = Setting::getDownloadingFolder() + "/" + std::to_string(id);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_directory())
            Utility::addSkipBackupAttributeToItemAtURL(entry.path().string());
    }
}

bool DownloadHelper::hasDownloading()
{
    return !Downloading::getDownloading(DownloadStatusDownloading).empty() ||
           !Downloading::getDownloading(DownloadStatusWaiting).empty();
}

catcher_t* DownloadHelper::catcherUnderLock()
{
    if (!_catcherPtr)
        _catcherPtr = catcher_new();
    return _catcherPtr;
}

catcher_t* DownloadHelper::getCatcherPtr()
{
    std::lock_guard<std::mutex> hold(_catcherLock);
    return catcherUnderLock();
}

RefPtr<VPlaylistCatchManager> DownloadHelper::getCatchManager()
{
    std::lock_guard<std::mutex> hold(_catcherLock);
    return catcher_manager(catcherUnderLock());
}

void DownloadHelper::closeCatcher()
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    stopRunningJobs();
    catcher_t* closing = nullptr;
    {
        std::lock_guard<std::mutex> holdCatcher(_catcherLock);
        closing = _catcherPtr.exchange(nullptr);
    }
    if (closing)
        catcher_close(closing);  // waits for the jobs: outside _catcherLock, which the player takes
}

int DownloadHelper::startCatcherDownloading(const std::string& playlistPath, const std::string& folder)
{
    catcher_t* catcher = getCatcherPtr();
    int job = catcher_open(catcher, playlistPath.c_str(), folder.c_str());
    if (job < 0)
        return -1;
    catcher_start(catcher, job);
    // A desktop has no background time limit, so no background task is needed.
    return job;
}

void DownloadHelper::stopCatcherDownloading(int jobId)
{
    catcher_stop(_catcherPtr, jobId);
    catcher_remove(_catcherPtr, jobId);
}

void DownloadHelper::notifyStatusChanged(int downloadingId, int state, int speed, int progress, int64_t duration,
                                         uint64_t fileSize)
{
    if (backgroundMode) {
        platform::logf("notifyStatusChanged %s", Utility::stringFromDate(int64_t(nowSeconds()), "yyyy-MM-dd HH:mm:ss").c_str());
        return;
    }
    std::map<std::string, std::any> info = {{"downloadingId", downloadingId}, {"state", state},
                                            {"speed", speed},                 {"progress", progress},
                                            {"duration", duration},           {"fileSize", fileSize}};
    platform::runOnMain([this, info] {
        platform::NotificationCenter::defaultCenter().post(kNotifyDownloadingStatusChanged, this, info);
    });
}

void DownloadHelper::checkStatus()
{
    // One poll queued at a time: ticks while the worker is busy add nothing.
    if (_checkQueued.exchange(true))
        return;
    _worker.add([this] {
        _checkQueued = false;
        checkStatusThread();
    });
}

void DownloadHelper::checkStatusThread()
{
    std::lock_guard<std::recursive_mutex> hold(_dataLock);
    if (_closing || !_catcherPtr)
        return;
    DownloadingList running = _currentDownLoadArray;  // the loop may change the set
    for (const auto& record : running) {
        auto job = _currentCatcherDictionary.find(record->id);
        if (job == _currentCatcherDictionary.end())
            continue;
        const int jobId = job->second;
        ProgressState& state = _currentStateDictionary[record->id];
        int32_t status = -1, speed = 0, percent = 0;
        int64_t duration = 0;
        uint64_t bytes = 0;
        catcher_query(_catcherPtr, jobId, &status, &speed, &percent, &duration, &bytes);
        addBackUpForFileitems(record->id);

        if (status == 1 || status == 3) {
            int newStatus = status == 1 ? DownloadStatusComplete : DownloadStatusFailed;
            if (newStatus == DownloadStatusComplete) {
                record->progress = 100;
                record->size = bytes;
                if (duration)
                    record->duration = int(duration);
                Downloading::updateProgress(record->id, 100, record->size, record->duration);
            }
            if (newStatus != record->status) {
                record->status = newStatus;
                Downloading::updateStatus(record->id, newStatus);
                postDownloadingChanged(record);
            }
            stopCatcherDownloading(jobId);
            forgetRunning(record->id);
            downloadNext();
            continue;
        }
        if (status != 2)
            continue;

        // A resumed job counts only the blocks it kept on disk, while the
        // figure shown before the stop also held the block then in flight:
        // what the screens show never steps back below it.
        record->progress = std::max(record->progress, int(percent));
        if (duration != 0)
            record->duration = int(duration);
        if (record->size != 0 && bytes == 0)
            platform::logLine("filelen is zero");
        record->size = bytes;
        double now = nowSeconds();
        if (state.lastSaveTime < 0) {
            state.lastSaveTime = now;
        } else if (now - state.lastSaveTime > kProgressSaveSeconds) {
            state.lastSaveTime = now;
            Downloading::updateProgress(record->id, record->progress, record->size, record->duration);
        }
        notifyStatusChanged(record->id, 2, speed, record->progress, duration, bytes);

        int64_t mark = int64_t(speed) + percent;
        if (mark == state.lastSpeed) {
            if (++state.sameSpeedCount > kStallChecks) {
                state.sameSpeedCount = 0;
                reset(record->id);  // after this poll
            }
        } else {
            state.sameSpeedCount = 0;
        }
        state.lastSpeed = mark;
    }
}
