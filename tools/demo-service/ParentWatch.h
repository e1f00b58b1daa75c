// Ends the service when the process that started it is gone, however it
// ended (a test killed with SIGKILL cannot stop its service itself).
//
// The starter passes the read end of a pipe whose write end only it holds;
// when the starter dies the kernel closes that end and the read sees EOF.
// A parent-death signal would not do: it fires when the starting thread
// ends, and tests start the service from short-lived threads.
//
// Design: one watcher thread, owned by the ParentWatch, blocks in poll() on
// the pipe and on a stop pipe of its own. At EOF it sends SIGTERM to this
// process, so the service stops the way it does on any SIGTERM. The
// destructor wakes it through the stop pipe and joins it.
#pragma once

#include <thread>

class ParentWatch {
public:
    ParentWatch() = default;
    ~ParentWatch();
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;

    // Watches `fd` (it is ours from now on; close-on-exec is set, so the
    // media generator and other children never hold it). False when the
    // descriptor is not open, is one of the standard three (a mistyped
    // number must not make the service watch its input), or no thread could
    // be started.
    bool start(int fd);

private:
    void watch();

    int _fd = -1;
    int _stop[2] = {-1, -1};
    std::thread _thread;
};
