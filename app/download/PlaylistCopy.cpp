/*
 * copyFileBytes copies a regular file in 64 KiB reads and reports the first error through errno;
 * copyIntoPlace runs a copy step into destination + ".part" and renames it over the destination,
 * removing the temporary on any failure.
 */
#include "app/download/PlaylistCopy.h"

#include "engine/support/ffp_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace playlist_copy {

bool copyFileBytes(const std::string& from, const std::string& to)
{
    // Never waits on a pipe or a device: only a regular file is copied.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        errno = EINVAL;
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // errno is saved so close cannot overwrite the reason open failed.
        int saved = errno;
        close(in);
        errno = saved;
        return false;
    }
    int error = 0;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !ffp_write_all(out, buffer, size_t(n)))) {
            // A failure that left errno at 0 is reported as EIO, so errno is never 0 on false.
            error = errno != 0 ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
    }
    // A full disk may only show when the data is flushed.
    if (fsync(out) != 0 && error == 0)
        error = errno;
    if (close(out) != 0 && error == 0)
        error = errno;
    close(in);
    // errno holds the first error from read, write, fsync or the close of `out`; the close of `in`
    // is not checked.
    errno = error;
    return error == 0;
}

bool copyIntoPlace(const std::string& source, const std::string& destination, const CopyStep& copy)
{
    std::string temporary = destination + ".part";
    // The temporary sits in the destination's folder, so the rename stays on one file system and
    // the destination is either the old file or the whole new one.
    if (!copy(source, temporary) || rename(temporary.c_str(), destination.c_str()) != 0) {
        int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

}  // namespace playlist_copy
