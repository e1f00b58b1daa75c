// Fetches one web playlist address and tells what it holds: a playlist that
// arrived whole, a media resource, or something to refuse. A playlist is
// saved only when the whole of it arrived and it parses, and it is saved
// atomically, so no later run ever finds a cut or foreign copy in its place.
//
//   PlaylistFetch fetch("https://host/list.m3u8");
//   switch (fetch.Fetch("/jobs/7/1.m3u8")) { ... }
//
// Threads: one thread calls Fetch (it blocks for the whole transfer); any
// other thread may call Abort, which ends it within a moment. The object is
// used for one Fetch.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/support/ffp_sync.h"

class CHttpEasy;

enum PlaylistFetchResult {
    PLAYLIST_FETCH_PLAYLIST,      // an M3U8 playlist, whole and parseable, saved at the path
    PLAYLIST_FETCH_MEDIA,         // a media resource: nothing saved; see size() and ranges()
    PLAYLIST_FETCH_FAILED,        // no usable answer: connection, status, or a body cut short
    PLAYLIST_FETCH_NOT_PLAYLIST,  // an empty body, a web page, or text that is no playlist
    PLAYLIST_FETCH_TOO_LARGE,     // a playlist above PLAYLIST_FETCH_MAX_BYTES once decoded
    PLAYLIST_FETCH_ABORTED,       // Abort was called
    PLAYLIST_FETCH_UNWRITABLE,    // the playlist arrived but could not be saved
};

// Largest playlist kept, counted after decoding: a small compressed answer
// must not fill the disk.
constexpr uint64_t PLAYLIST_FETCH_MAX_BYTES = 16u << 20;

class PlaylistFetch {
public:
    explicit PlaylistFetch(const char* url);
    ~PlaylistFetch();
    PlaylistFetch(const PlaylistFetch&) = delete;
    PlaylistFetch& operator=(const PlaylistFetch&) = delete;

    // A transfer that brings no byte for this long fails (default 30 s).
    void SetStallTimeout(int milliseconds) { _stall_timeout_ms = milliseconds; }
    // An extra certificate authority to trust for https (tests); null: none.
    void SetCaFile(const char* path) { _ca_file = path ? path : ""; }

    // Asks for the address from byte 0 with a range (the answer shows whether
    // the origin honours ranges; a server that refuses the range is asked
    // again plainly) and reads enough to tell playlist from media. A playlist
    // is read whole (at most PLAYLIST_FETCH_MAX_BYTES decoded), checked to
    // have arrived complete and to parse, gets the tags that remember range
    // support and the address after redirects, and replaces `path` by a
    // rename. On every other result `path` is left as it was and no
    // temporary file remains. Blocks.
    PlaylistFetchResult Fetch(const std::string& path);

    // Any thread: ends a Fetch in progress (or the next one) with ABORTED.
    void Abort();

    // After Fetch: whether the answer was partial content from byte 0 (the
    // origin honours ranges), the resource's size (0 when unknown or coded),
    // and the address after redirects (empty when none was reached).
    bool ranges() const { return _ranges; }
    uint64_t size() const { return _size; }
    const std::string& final_url() const { return _final_url; }

private:
    PlaylistFetchResult Attempt(const std::string& path, bool with_range, bool* retry_plainly);
    PlaylistFetchResult SavePlaylist(CHttpEasy* http, const std::string& path, const std::string& head);
    bool Aborted() const { return _aborted.load(); }

    const std::string _url;
    int _stall_timeout_ms = 30000;
    std::string _ca_file;
    bool _ranges = false;
    uint64_t _size = 0;
    std::string _final_url;

    ffp_mutex_t _lock;
    CHttpEasy* _http = nullptr;  // guarded by _lock: the connection Abort reaches
    std::atomic<bool> _aborted{false};
};
