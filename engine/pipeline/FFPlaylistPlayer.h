// FFPlaylistPlayer and FFPlayerHandle: play a playlist with one PlayerCore per
// resource.
//
// Design: the handle owns a control thread fed by a MessageQueue and a
// semaphore. The user-interface thread only posts messages (and waits on the
// semaphore when closing); the cores' threads post "open the next entry" at
// the end of a flagged entry and send their events through the handle's
// sink, which passes them through FFPlaylistPlayer::OnEvent before they reach
// the delegate. Only the control thread opens and closes cores; the current
// core pointer is guarded by `core_lock`, which is never taken on the cores'
// own threads (so closing a core can join them safely).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/pipeline/player_core.h"
#include "engine/playlist/playlist_player.h"
#include "engine/support/ffp_sync.h"
#include "engine/support/ffp_thread.h"
#include "engine/support/message_queue.h"

class FFPlaylistPlayer : public CPlaylistPlayer {
public:
    // True when the read thread may join the next entry to the stream.
    bool IsReadyForNext() override;
    // Maps a core's event to the playlist's (positions and durations on the
    // whole playlist); false when it is not passed on.
    bool OnEvent(const PlayerEvent& in, PlayerEvent* out) override;
    // Where the open resource begins on the playlist, ms.
    int64_t ResourceStartMs();
    // The entry a position event found worth preparing now (-1: none), once.
    int TakePrefetch() { return _prefetch_index.exchange(-1); }
    // Control thread: prepares entry `index` unless it is no longer the one
    // after the entry read, or a seek or a join took the slot meanwhile.
    void PrefetchNext(int index);

private:
    std::atomic<int32_t> _last_event{0};
    std::atomic<int> _prefetch_index{-1};
};

// Control messages.
enum PlaylistControl : int32_t {
    PLAYLIST_QUIT = 0,
    PLAYLIST_NEXT = 1,   // arg: the serial of the core that ended
    PLAYLIST_SEEK = 2,   // the target is the handle's latest request
    PLAYLIST_START = 3,  // open the first resource at the start position
    PLAYLIST_CLOSE_CORE = 5,  // arg 1: close the core; 0: acknowledge only
    PLAYLIST_PREFETCH = 6,    // arg: the entry to prepare before the one read ends
};

struct FFPlayerHandle {
    ffp_mutex_t core_lock;
    PlayerCore* core = nullptr;  // guarded by core_lock; replaced on the control thread only
    std::atomic<int32_t> core_serial{0};  // bumped at every core opened
    FFPStats closed_stats{};     // figures of the cores already closed, guarded by core_lock
    RefPtr<VPlaylistCatchManager> manager;
    RefPtr<FFPlaylistPlayer> player;
    FFPEventSink event_sink;
    FFPIo io;
    IVideoSurface* delegate = nullptr;

    std::atomic<int32_t> state{0};
    std::atomic<bool> continuous{false};
    MessageQueue queue;
    ffp_thread_t control_thread{};
    bool control_running = false;
    ffp_sem_t semaphore;
    std::atomic<bool> seeking{false};  // written under seek_lock
    std::atomic<int32_t> events_since_seek{0};
    std::atomic<double> seek_target{0};
    // Seek requests: the latest one wins. Each request gets a generation; a
    // seek's end is told to the delegate only for the latest generation.
    ffp_mutex_t seek_lock;
    int64_t seek_request_ms = 0;     // guarded by seek_lock, like the fields below
    bool seek_queued = false;        // a seek message waits for the control thread
    uint32_t seek_generation = 0;
    int core_seeks_pending = 0;      // requests given to the current core, not yet carried out
    uint32_t core_seek_generation = 0;
    std::atomic<bool> busy{false};
    std::atomic<bool> closing{false};
    std::atomic<int> video_width{0};
    std::atomic<int> video_height{0};
    std::atomic<double> sample_aspect{1.0};
    std::atomic<double> position{0};
    int64_t start_ms = 0;  // set before the start message, read by the control thread
    // A web playlist is fetched on the control thread before it plays; these
    // are set before the start message.
    std::string web_url;
    std::string web_folder;
    // While the control thread fetches it, closing keeps aborting the fetch.
    ffp_mutex_t open_lock;
    ffp_cond_t open_done;
    bool web_opening = false;  // guarded by open_lock
    std::atomic<uint64_t> io_size{0};
    // A read waits for an entry's bytes while the core has nothing left to
    // play: the delegate was told 308 (0) and hears 308 (100) once bytes come.
    std::atomic<bool> read_stalled{false};
    // A prefetch message waits for the control thread: one at a time.
    std::atomic<bool> prefetch_queued{false};
    // Kept for every core the handle opens.
    std::atomic<int> volume{100};
    std::atomic<bool> muted{false};
};

// Opens the playlist `path` and starts playing at `start_seconds`. A local
// playlist file is read before this returns (null when it is unusable); a
// web playlist address (http:// or https://) returns at once and is fetched
// into `folder` on the control thread, a failed fetch ending in 305 (null
// without a folder). The first resource is prepared and opened on the control
// thread and reports through events (305 when it cannot).
FFPlayerHandle* ff_playlist_open(const RefPtr<VPlaylistCatchManager>& manager, const char* path, double start_seconds,
                                 int mode, IVideoSurface* delegate, const char* folder = nullptr);
IVideoSurface* ff_playlist_close(FFPlayerHandle* handle);
void ff_playlist_seek(FFPlayerHandle* handle, double seconds);
double ff_playlist_position(FFPlayerHandle* handle);
