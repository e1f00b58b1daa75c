// How every thread of the process reaches the database file, also while
// another process (a second instance, a database browser) holds it locked.
//
// Design: one lock serialises the statements of the whole process, and it is
// held only while a statement runs, never while waiting for another process:
// a locked file answers at once (SqliteConnection never waits), and the
// caller sleeps outside the lock before it tries again. How long a caller
// waits depends on its thread:
// - the main thread waits at most kMainThreadWaitMs, and not at all while the
//   file is known to be locked, so the window never freezes;
// - other threads wait up to kWorkerWaitMs, as a busy time-out would.
// A read still locked after that fails quietly (the caller sees no rows). A
// write still locked after that is not lost: it joins the file's backlog and
// the call reports it as done. Later writes to that file from the main thread
// go behind it, and other threads wait for the backlog first, so writes reach
// the file in the order they were made. Each write runs in one transaction:
// it lands whole or not at all.
//
// The retry thread, started with the first backlog, tries the backlog every
// kRetryIntervalMs and, once the file answers again after a read failed or
// a write was put off, posts kAvailableAgainNotification on the main thread
// so screens read again. It is stopped by an exit hook that first gives the
// backlog a moment to land; finishPendingWrites does the same for a quick
// exit that skips the hooks.
#pragma once

#include "app/store/SqliteConnection.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DatabaseAccess {
public:
    // Work on one open connection. A read runs as it is; a write runs inside
    // a transaction that DatabaseAccess begins and commits. Busy means "try
    // again later"; a write's work then must not have kept anything outside
    // the database, since it runs again.
    using Unit = std::function<SqliteConnection::Outcome(SqliteConnection&)>;

    enum WriteResult {
        Written,     // in the file now
        Queued,      // the file is locked: written once the lock goes, in order
        NotWritten,  // failed for another reason (logged)
    };

    // The main thread's longest wait for a locked file: well inside one frame
    // of a responsive window.
    static constexpr int kMainThreadWaitMs = 40;
    // Other threads wait as long as another process may hold the file briefly.
    static constexpr int kWorkerWaitMs = 5000;
    // How often the retry thread tries a locked file again.
    static constexpr int kRetryIntervalMs = 50;
    // How long the exit hook lets the backlog land before giving it up.
    static constexpr int kExitWaitMs = 1000;
    // Posted on the main thread when a file that could not be read or written
    // answers again; user information "path": std::string.
    static constexpr const char* kAvailableAgainNotification = "notify_database_available";

    static DatabaseAccess& shared();

    // Runs a read now: Done, Failed, or Busy when the file stayed locked past
    // the calling thread's wait. Any thread; blocks at most that wait.
    SqliteConnection::Outcome read(const std::string& path, const Unit& unit);
    // Runs a write now or, when the file stays locked past the calling
    // thread's wait, queues it. Any thread; blocks at most that wait. `what`
    // names the write in the log.
    WriteResult write(const std::string& path, Unit unit, const std::string& what);

    // Waits up to `seconds` for the backlogs to land; true when none is left.
    // Any thread except the retry thread.
    bool finishPendingWrites(double seconds);
    // Writes queued and not yet in their files.
    size_t pendingWrites();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Unit unit;
        std::string what;
    };
    struct FileState {
        std::deque<std::shared_ptr<Pending>> backlog;  // oldest first
        bool lockedForMainThread = false;  // the main thread met the lock and has not seen it go
        bool readMissed = false;           // a read failed on the lock since the file last answered
    };

    DatabaseAccess() = default;
    ~DatabaseAccess() = default;  // never runs: the object lives for the whole process

    // Under _statementLock. One attempt, no waiting.
    SqliteConnection::Outcome attemptRead(const std::string& path, const Unit& unit);
    SqliteConnection::Outcome attemptWrite(const std::string& path, const Unit& unit);

    Clock::time_point deadlineFor(const std::string& path);
    void noteAnswered(const std::string& path);
    // False once the exit hook stopped the retry thread: nothing would make it.
    bool enqueue(const std::string& path, Unit unit, const std::string& what);
    void noteReadMissed(const std::string& path);
    void startRetryLocked();  // _stateLock held
    void retryMain();
    // Applies the file's backlog and probes it; true when it answered again
    // after something was missed.
    bool retryFile(const std::string& path);
    void stopAtExit();

    std::mutex _statementLock;  // one statement of the process at a time; taken before _stateLock

    std::mutex _stateLock;  // guards everything below
    std::condition_variable _changed;  // work queued, backlog landed, or stopping
    std::map<std::string, FileState> _files;
    std::thread _retry;
    bool _stopping = false;
    bool _exitHookInstalled = false;
};
