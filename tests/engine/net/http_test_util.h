// Helpers shared by the HTTP client tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/net/CHttpEasy.h"
#include "tests/support/temp_dir.h"

// A reply fixture from tests/data/http.
inline std::string HttpFixture(const std::string& name)
{
    return ReadFileBytes(std::string(VEXA_SOURCE_DIR) + "/tests/data/http/" + name);
}

// What a client saw of one Open and all its Reads.
struct Fetched {
    bool opened = false;
    int status = 0;
    uint64_t size = 0;
    bool seekable = false;
    std::string body;
    int last_read = 0;   // 0 at a clean end, -1 after a failure
    bool failed = false;
    bool complete = false;  // IsBodyComplete after the last Read
};

// Reads in `block`-byte steps until Read returns 0 or -1.
inline void ReadToEnd(CHttpEasy& http, Fetched* out, int block = 1024)
{
    std::string buffer(static_cast<size_t>(block), '\0');
    for (;;) {
        int got = http.Read(buffer.data(), block);
        if (got <= 0) {
            out->last_read = got;
            break;
        }
        out->body.append(buffer.data(), static_cast<size_t>(got));
    }
    out->failed = http.HasFailed();
    out->complete = http.IsBodyComplete();
}

// Opens, reads to the end and closes.
inline Fetched Fetch(CHttpEasy& http, int block = 1024)
{
    Fetched out;
    out.opened = http.Open(nullptr);
    out.status = http.GetStatusCode();
    out.size = http.GetSize();
    out.seekable = http.IsSeekable();
    if (out.opened) {
        ReadToEnd(http, &out, block);
        http.Close();
    }
    return out;
}

inline Fetched Fetch(const std::string& url, int block = 1024)
{
    CHttpEasy http(url.c_str());
    return Fetch(http, block);
}

// Calls Abort from a second thread after `ms` milliseconds, unless it goes
// out of scope first.
class DelayedAbort {
public:
    DelayedAbort(CHttpEasy& http, int ms)
        : _thread([this, &http, ms] {
              std::unique_lock<std::mutex> hold(_lock);
              if (!_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return _done; }))
                  http.Abort();
          })
    {
    }
    ~DelayedAbort()
    {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _done = true;
        }
        _changed.notify_all();
        _thread.join();
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _done = false;
    std::thread _thread;
};
