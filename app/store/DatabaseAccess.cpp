/*
 * Serialises every database statement of the process under _statementLock. A locked file is
 * retried with a doubling pause taken outside that lock, until a deadline set by deadlineFor. A
 * write still locked at the deadline joins the file's backlog, and a read still locked marks
 * readMissed; either one starts the retry thread. That thread drains each backlog in order, probes
 * missed reads and announces the file once it answers. _stateLock guards the per-file state and is
 * always taken after _statementLock.
 */
#include "app/store/DatabaseAccess.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The first pause after a locked attempt, and the longest one: short enough
// that a lock held for a moment costs a moment.
constexpr std::chrono::milliseconds kFirstPause{2};
// Pauses double from the first: 2, 4, 8, 16, 32, then 50 ms each time, each one cut to the time
// left before the deadline.
constexpr std::chrono::milliseconds kLongestPause{50};

void announceAvailable(const std::string& path) {
    platform::runOnMain([path] {
        platform::NotificationCenter::defaultCenter().post(DatabaseAccess::kAvailableAgainNotification, {},
                                                           {{"path", std::any(path)}});
    });
}

}  // namespace

DatabaseAccess& DatabaseAccess::shared() {
    // Allocated and never deleted, so the exit hook and the retry thread can reach it at any point
    // of shutdown.
    static DatabaseAccess* const instance = new DatabaseAccess;
    return *instance;
}

SqliteConnection::Outcome DatabaseAccess::attemptRead(const std::string& path, const Unit& unit) {
    SqliteConnection connection(path);
    // A fresh connection for each attempt. A file that cannot be opened counts as Failed, not
    // Busy, so the caller does not wait for it.
    if (connection.openOutcome() != SqliteConnection::Done)
        return SqliteConnection::Failed;
    return unit(connection);
}

SqliteConnection::Outcome DatabaseAccess::attemptWrite(const std::string& path, const Unit& unit) {
    SqliteConnection connection(path);
    if (connection.openOutcome() != SqliteConnection::Done)
        return SqliteConnection::Failed;
    // The write lock up front: a file another process writes answers Busy
    // here, before any of the work has run.
    SqliteConnection::Outcome outcome = connection.run("BEGIN IMMEDIATE");
    if (outcome == SqliteConnection::Done)
        outcome = unit(connection);
    if (outcome == SqliteConnection::Done)
        outcome = connection.run("COMMIT");
    // On Busy or Failed the connection closes with the transaction open,
    // which rolls it back: nothing of the work stays.
    return outcome;
}

// Example: a worker gets now plus 5000 ms. The main thread gets now plus 40 ms, or just now while
// the file is known to be locked, so it makes one attempt and goes on.
DatabaseAccess::Clock::time_point DatabaseAccess::deadlineFor(const std::string& path) {
    const Clock::time_point now = Clock::now();
    if (!platform::isMainThread())
        return now + std::chrono::milliseconds(kWorkerWaitMs);
    std::lock_guard<std::mutex> state(_stateLock);
    auto it = _files.find(path);
    if (it != _files.end() && it->second.lockedForMainThread)
        return now;  // one attempt: the retry thread watches for the lock to go
    return now + std::chrono::milliseconds(kMainThreadWaitMs);
}

void DatabaseAccess::noteAnswered(const std::string& path) {
    std::lock_guard<std::mutex> state(_stateLock);
    auto it = _files.find(path);
    if (it != _files.end())
        it->second.lockedForMainThread = false;
}

SqliteConnection::Outcome DatabaseAccess::read(const std::string& path, const Unit& unit) {
    const Clock::time_point deadline = deadlineFor(path);
    std::chrono::milliseconds pause = kFirstPause;
    // Traced on the main thread: attempts come at about 0, 2, 6, 14 and 30 ms. Then a 10 ms sleep
    // (32 cut to the time left) reaches 40 ms, where one last attempt is made and Busy returns
    // with the miss noted.
    for (;;) {
        SqliteConnection::Outcome outcome;
        {
            std::lock_guard<std::mutex> statement(_statementLock);
            // Only the attempt holds the statement lock; sleeping outside it lets other threads'
            // statements run meanwhile.
            outcome = attemptRead(path, unit);
        }
        if (outcome != SqliteConnection::Busy) {
            noteAnswered(path);
            return outcome;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            noteReadMissed(path);
            return SqliteConnection::Busy;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

DatabaseAccess::WriteResult DatabaseAccess::write(const std::string& path, Unit unit, const std::string& what) {
    const bool mainThread = platform::isMainThread();
    const Clock::time_point deadline = deadlineFor(path);
    std::chrono::milliseconds pause = kFirstPause;
    for (;;) {
        bool behindBacklog;
        SqliteConnection::Outcome outcome = SqliteConnection::Busy;
        {
            // The backlog only shrinks under the statement lock, so what is
            // seen here holds for this attempt.
            std::lock_guard<std::mutex> statement(_statementLock);
            {
                std::lock_guard<std::mutex> state(_stateLock);
                auto it = _files.find(path);
                behindBacklog = it != _files.end() && !it->second.backlog.empty();
            }
            // Nothing is tried while older writes wait, so this one cannot land ahead of them.
            if (!behindBacklog)
                outcome = attemptWrite(path, unit);
        }
        if (outcome != SqliteConnection::Busy) {
            noteAnswered(path);
            return outcome == SqliteConnection::Done ? Written : NotWritten;
        }
        const Clock::time_point now = Clock::now();
        // Behind a backlog, the main thread queues at once; another thread keeps waiting for the
        // backlog to drain until its deadline.
        if (now >= deadline || (mainThread && behindBacklog))
            return enqueue(path, std::move(unit), what) ? Queued : NotWritten;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

bool DatabaseAccess::enqueue(const std::string& path, Unit unit, const std::string& what) {
    std::lock_guard<std::mutex> state(_stateLock);
    if (_stopping) {
        platform::logLine("database locked at exit; not written: " + what);
        return false;
    }
    FileState& file = _files[path];
    file.backlog.push_back(std::make_shared<Pending>(Pending{std::move(unit), what}));
    if (platform::isMainThread())
        file.lockedForMainThread = true;
    platform::logLine("database locked; written once it is free: " + what);
    startRetryLocked();
    _changed.notify_all();
    return true;
}

void DatabaseAccess::noteReadMissed(const std::string& path) {
    std::lock_guard<std::mutex> state(_stateLock);
    FileState& file = _files[path];
    file.readMissed = true;
    if (platform::isMainThread())
        file.lockedForMainThread = true;
    startRetryLocked();
    _changed.notify_all();
}

void DatabaseAccess::startRetryLocked() {
    // Started once. After stopAtExit sets _stopping, a later backlog does not start it again.
    if (_retry.joinable() || _stopping)
        return;
    _retry = std::thread(&DatabaseAccess::retryMain, this);
    if (!_exitHookInstalled) {
        _exitHookInstalled = true;
        // Registered now, after the run loop's and the log's statics exist,
        // so the hook runs while they still do.
        std::atexit([] { DatabaseAccess::shared().stopAtExit(); });
    }
}

// Holds _stateLock except while retrying; it must release it then, because retryFile takes the
// statement lock first. Files are chosen by a non-empty backlog or a missed read. With none, the
// thread sleeps until enqueue, noteReadMissed or stopAtExit notifies it.
void DatabaseAccess::retryMain() {
    std::unique_lock<std::mutex> state(_stateLock);
    while (!_stopping) {
        std::vector<std::string> paths;
        for (const auto& [path, file] : _files)
            if (!file.backlog.empty() || file.readMissed)
                paths.push_back(path);
        if (paths.empty()) {
            _changed.wait(state);
            continue;
        }
        state.unlock();
        for (const std::string& path : paths)
            if (retryFile(path))
                announceAvailable(path);
        state.lock();
        _changed.notify_all();  // finishPendingWrites looks again
        _changed.wait_for(state, std::chrono::milliseconds(kRetryIntervalMs), [this] { return _stopping; });
    }
}

bool DatabaseAccess::retryFile(const std::string& path) {
    // Held across the whole backlog, so no other write of the process lands between two queued
    // ones.
    std::lock_guard<std::mutex> statement(_statementLock);
    bool missed = false;
    for (;;) {
        std::shared_ptr<Pending> next;
        {
            std::lock_guard<std::mutex> state(_stateLock);
            FileState& file = _files[path];
            if (file.backlog.empty())
                break;
            // The entry stays in the backlog until it is done, so write() still sees the backlog
            // while it runs.
            next = file.backlog.front();  // only this thread takes entries off
        }
        missed = true;
        SqliteConnection::Outcome outcome = attemptWrite(path, next->unit);
        if (outcome == SqliteConnection::Busy)
            return false;
        if (outcome == SqliteConnection::Failed)
            platform::logLine("a write put off while the database was locked failed: " + next->what);
        std::lock_guard<std::mutex> state(_stateLock);
        _files[path].backlog.pop_front();
    }
    bool readMissed;
    {
        std::lock_guard<std::mutex> state(_stateLock);
        readMissed = _files[path].readMissed;
    }
    if (readMissed) {
        Text tables;
        SqliteConnection::Outcome probe = attemptRead(path, [&tables](SqliteConnection& connection) {
            return connection.scalar("select count(*) from sqlite_master", {}, &tables);
        });
        if (probe == SqliteConnection::Busy)
            return false;
        missed = true;
    }
    std::lock_guard<std::mutex> state(_stateLock);
    FileState& file = _files[path];
    // Any answer here clears the marks. The result is true only when a write was drained or a read
    // had missed.
    file.readMissed = false;
    file.lockedForMainThread = false;
    return missed;
}

bool DatabaseAccess::finishPendingWrites(double seconds) {
    std::unique_lock<std::mutex> state(_stateLock);
    // The retry thread wakes this after each round. It returns true at once when no backlog holds
    // an entry.
    return _changed.wait_for(state, std::chrono::duration<double>(seconds), [this] {
        return std::all_of(_files.begin(), _files.end(), [](const auto& entry) { return entry.second.backlog.empty(); });
    });
}

size_t DatabaseAccess::pendingWrites() {
    std::lock_guard<std::mutex> state(_stateLock);
    size_t count = 0;
    for (const auto& entry : _files)
        count += entry.second.backlog.size();
    return count;
}

void DatabaseAccess::stopAtExit() {
    finishPendingWrites(kExitWaitMs / 1000.0);
    size_t lost = 0;
    {
        std::lock_guard<std::mutex> state(_stateLock);
        // Set under the same lock as enqueue, so writes after this point are dropped by enqueue
        // rather than counted here.
        _stopping = true;
        for (const auto& entry : _files)
            lost += entry.second.backlog.size();
    }
    _changed.notify_all();
    if (_retry.joinable())
        _retry.join();
    if (lost > 0)
        platform::logf("database still locked at exit: %zu writes not made", lost);
}
