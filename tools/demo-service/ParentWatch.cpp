// See ParentWatch.h.
#include "tools/demo-service/ParentWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

// Wakes the watcher through the stop pipe and joins it before any descriptor is closed, so the
// thread never polls a closed fd.
ParentWatch::~ParentWatch() {
    if (_thread.joinable()) {
        char wake = 1;
        ssize_t ignored = write(_stop[1], &wake, 1);
        (void)ignored;
        _thread.join();
    }
    for (int fd : {_fd, _stop[0], _stop[1]})
        if (fd >= 0)
            close(fd);
}

// Refuses a second start, the standard descriptors 0 to 2, and any fd that cannot be made
// close-on-exec. That flag keeps programs started with exec from holding the fd open.
bool ParentWatch::start(int fd) {
    if (_fd >= 0 || fd <= STDERR_FILENO || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return false;
    if (pipe2(_stop, O_CLOEXEC) != 0)
        return false;
    _fd = fd;
    try {
        _thread = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Waits on both descriptors. A byte on the stop pipe ends the loop quietly, and EOF or a read
// error on the watched fd sends SIGTERM to this process.
void ParentWatch::watch() {
    for (;;) {
        pollfd fds[2] = {{_fd, POLLIN, 0}, {_stop[0], POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;  // the service is stopping on its own
        if (fds[0].revents) {
            // The starter never writes; anything read is drained, and EOF
            // (or an error) means it is gone.
            char buffer[64];
            ssize_t n = read(_fd, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            kill(getpid(), SIGTERM);
            return;
        }
    }
}
