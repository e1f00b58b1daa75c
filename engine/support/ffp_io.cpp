/*
 * Writes a whole buffer to a descriptor, retrying interrupted writes and continuing after short
 * ones.
 */
#include "engine/support/ffp_io.h"

#include <unistd.h>

#include <cerrno>

bool ffp_write_all(int fd, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would loop forever, so it is turned into an EIO failure.
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}
