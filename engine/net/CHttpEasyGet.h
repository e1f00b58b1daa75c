// The HTTP client with one more operation: store a whole response body in a file.
#pragma once

#include <cstdint>

#include "engine/net/CHttpEasy.h"

class CHttpEasyGet : public CHttpEasy {
public:
    explicit CHttpEasyGet(const char* url) : CHttpEasy(url) {}

    // Opens the URL and writes its body to `path` (created or truncated) in
    // 64 KiB blocks. Returns the bytes written, or -1 when the Open, the
    // file or a Read failed, when the body ended short of its framing (see
    // IsBodyComplete), or when `limit` (not -1) was reached before the end;
    // the file then keeps what was written. Blocks; Abort ends it.
    int64_t DownloadToFile(const char* path, int64_t limit);

    // The last DownloadToFile reached the end of the body by its framing
    // (see IsBodyComplete); false when the body was cut short.
    bool completed() const { return _completed; }
    // The size reported after its Open.
    uint64_t content_size() const { return _content_size; }

private:
    bool _completed = false;
    uint64_t _content_size = 0;
};
