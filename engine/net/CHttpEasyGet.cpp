#include "engine/net/CHttpEasyGet.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// Bytes moved per Read and per write: large enough that system calls do not
// bound the rate, the same step the download engine uses.
constexpr int DOWNLOAD_BLOCK = 64 * 1024;

}  // namespace

int64_t CHttpEasyGet::DownloadToFile(const char* path, int64_t limit)
{
    _completed = false;
    if (!Open(nullptr))
        return -1;
    _content_size = GetSize();
    FILE* file = path ? fopen(path, "wb") : nullptr;
    if (!file) {
        Close();
        return -1;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[DOWNLOAD_BLOCK]);
    if (!block) {
        fclose(file);
        Close();
        return -1;
    }
    int64_t count = 0;
    int64_t result;
    for (;;) {
        int got = Read(block.get(), DOWNLOAD_BLOCK);
        if (got < 0) {
            result = -1;
            break;
        }
        if (got == 0) {
            // A body cut short also ends with 0: only its framing tells, and
            // a part must not pass for the whole.
            _completed = IsBodyComplete();
            result = _completed ? count : -1;
            break;
        }
        if (fwrite(block.get(), 1, static_cast<size_t>(got), file) != static_cast<size_t>(got)) {
            // A full disk must not pass for a finished download.
            result = -1;
            break;
        }
        count += got;
        if (limit != -1 && count >= limit) {
            result = -1;
            break;
        }
    }
    if (fclose(file) != 0 && result >= 0) {
        _completed = false;
        result = -1;
    }
    Close();
    return result;
}
