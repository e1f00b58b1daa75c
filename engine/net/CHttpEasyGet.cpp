#include "net/CHttpEasyGet.h"

#include <cstdio>

namespace {

// Bytes moved per Read and per write.
constexpr int DOWNLOAD_BLOCK = 1024;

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
    char block[DOWNLOAD_BLOCK];
    int64_t count = 0;
    int64_t result;
    for (;;) {
        int got = Read(block, DOWNLOAD_BLOCK);
        if (got < 0) {
            result = -1;
            break;
        }
        if (got == 0) {
            _completed = true;
            result = count;
            break;
        }
        if (fwrite(block, 1, static_cast<size_t>(got), file) != static_cast<size_t>(got)) {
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
