// The small resources a download job's parts need besides their own bytes,
// kept in the job's folder so that the folder plays offline: the keys of
// encrypted parts ("<number>.key", 16 bytes each) and the initialisation
// sections of fragmented MP4 parts ("<number>.map"). One not in the folder
// yet is fetched once, over the engine's HTTP client with its certificate
// checks, and written whole or not at all.
//
// Threads: any thread may load (the job's scheduler before the parts, a
// player when it opens an encrypted part); loads are serialised, so a key
// is fetched once. Abort, from any thread, ends a fetch under way and makes
// every later fetch fail at once, until Resume.
#pragma once

#include <cstdint>
#include <string>

#include "engine/support/ffp_sync.h"

class CHttpEasy;

// Largest initialisation section kept: they hold codec set-ups and track
// tables, a few KiB; anything far larger is no section.
constexpr size_t CATCH_MAP_MAX_BYTES = 4u << 20;

class CatchKeys {
public:
    explicit CatchKeys(std::string dir);
    ~CatchKeys();
    CatchKeys(const CatchKeys&) = delete;
    CatchKeys& operator=(const CatchKeys&) = delete;

    // Key `number` into `key`: from the folder, or else from `url` (a web
    // address, or a local file's path), kept in the folder when fetched.
    // `local_only`: the folder or a local file only. False when the key is
    // nowhere to be had or is not 16 bytes.
    bool Load(int number, const std::string& url, bool local_only, const std::string& user_agent, int stall_ms,
              uint8_t key[16]);
    // Initialisation section `number` into `bytes`, as Load does for keys:
    // `length` bytes of `url` from `start` (`length` 0: the whole resource).
    // False when it is nowhere to be had, empty, or above
    // CATCH_MAP_MAX_BYTES.
    bool LoadMap(int number, const std::string& url, int64_t start, int64_t length, bool local_only,
                 const std::string& user_agent, int stall_ms, std::string* bytes);
    void Abort();
    // Drops the kept keys numbered below `keys` and sections below `maps`:
    // the playlist moved, and they may belong to the old source.
    void Forget(int keys, int maps = 0);
    // Lets fetches happen again after an Abort (the job starts anew).
    void Resume();

    std::string PathOf(int number) const { return _dir + std::to_string(number) + ".key"; }
    std::string MapPathOf(int number) const { return _dir + std::to_string(number) + ".map"; }

private:
    // At most `limit` bytes of the body: more fails.
    bool Fetch(const std::string& url, uint64_t start, uint64_t length, size_t limit, const std::string& user_agent,
               int stall_ms, std::string* bytes);

    const std::string _dir;  // ends in "/" unless empty
    ffp_mutex_t _load_lock;  // one load at a time
    ffp_mutex_t _http_lock;  // guards _http and _aborted
    CHttpEasy* _http = nullptr;
    bool _aborted = false;
};
