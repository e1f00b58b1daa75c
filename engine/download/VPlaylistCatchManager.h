// The process's list of download jobs, with their numeric ids. The offline
// queue (through the catcher_* functions) and the playlist player both open
// playlists here, so a video downloading and playing at once is one job.
//
// The list is read and changed only under _lock; jobs are used outside it
// through their own holders. StopJob and CloseAll block until each job's
// scheduler took its stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/download/CPlaylistCatch.h"
#include "engine/download/playlist_fetch.h"
#include "engine/support/ffp_sync.h"
#include "engine/support/ref_count.h"

class VPlaylistCatchManager : public RefCountImpl {
public:
    VPlaylistCatchManager();

    // Opens `url` (an http:// or https:// playlist or media address, or a
    // local playlist path) as a job in `dir`, fetching a remote playlist into
    // the folder first ("1.m3u8", or `local_name`) with a PlaylistFetch.
    // Returns the job id (an existing job's for a URL already open) or -1
    // when it cannot be opened: no answer, a cut or oversized playlist, a web
    // page or other text that is no playlist, or AbortOpens. Blocks while it
    // fetches. `owner` tags the fetches so that AbortOpens(owner) ends only
    // this caller's; `created` (optional) tells whether the job is new rather
    // than one another user opened before.
    int32_t OpenJob(const char* url, const char* dir, const char* local_name, const void* owner = nullptr,
                    bool* created = nullptr);
    // Any thread: ends every OpenJob of `owner` (of every owner for null)
    // that is fetching now, and makes every one it starts from now on end at
    // once: they return -1. The abort is remembered, so one call holds
    // whatever moment it lands at, until ResumeOpens(owner); an abort of
    // every owner holds for the manager's life.
    void AbortOpens(const void* owner = nullptr);
    // Lets `owner` open again after AbortOpens(owner). An owner calls it when
    // it goes away, before another object may take its address.
    void ResumeOpens(const void* owner);
    // The stall time-out of playlist fetches and of the jobs opened from now
    // on (default 30 s).
    void SetStallTimeout(int milliseconds) { _stall_timeout_ms.store(milliseconds); }
    // Which variant of a master playlist the jobs opened from now on follow
    // (see playlist_choose_variant): the best no taller than `max_height`
    // and not above `max_bandwidth` bits per second; 0 for no limit. Without
    // any limit (the default) the first variant, as the application's
    // playlists expect.
    void SetVariantChoice(int max_height, int64_t max_bandwidth)
    {
        _max_height.store(max_height);
        _max_bandwidth.store(max_bandwidth);
    }
    RefPtr<CPlaylistCatch> FindJob(int32_t id);
    RefPtr<CPlaylistCatch> FindJobByUrl(const char* url);
    int StartJob(int32_t id);  // 1
    int StopJob(int32_t id);   // 1; waits for the job to take the stop
    // Fills each given out-parameter for a known job; leaves them otherwise.
    void GetJobInfo(int32_t id, int32_t* status, int32_t* speed, int32_t* percent, int64_t* duration_ms,
                    uint64_t* bytes);
    // Drops a job that is finished, stopped or given up; keeps others.
    void RemoveJob(int32_t id);
    // Stops every job (they stay in the list).
    void CloseAll();

protected:
    ~VPlaylistCatchManager() override;

private:
    struct Opening {
        const void* owner;
        bool* created;
    };
    int32_t OpenJobAt(const char* url, const char* dir, const char* local_name, int depth, const Opening& opening);
    PlaylistFetchResult FetchPlaylist(PlaylistFetch* fetch, const std::string& local, const void* owner);
    int32_t InsertJob(const RefPtr<CPlaylistParser>& parser, bool m3u8, const char* url, const char* dir,
                      bool* created);

    ffp_mutex_t _lock;
    RefPtr<CPlaylistCatch> _head;  // newest job; guarded by _lock
    ffp_mutex_t _fetch_lock;
    struct RunningFetch {
        PlaylistFetch* fetch;
        const void* owner;
    };
    std::vector<RunningFetch> _fetches;  // fetches in progress; guarded by _fetch_lock
    std::vector<const void*> _aborted_owners;  // guarded by _fetch_lock
    bool _all_aborted = false;                 // guarded by _fetch_lock
    bool OpensAborted(const void* owner);      // under _fetch_lock
    std::atomic<int> _stall_timeout_ms{30000};
    std::atomic<int> _max_height{0};
    std::atomic<int64_t> _max_bandwidth{0};
};
