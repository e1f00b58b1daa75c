/*
 * Starts the holder program on a database path, with a pipe to its standard input and one from its
 * standard output. The constructor reads the holder's output until a newline arrives or 10 seconds
 * pass. locked() is true only when that text begins with "locked". release() closes the input pipe
 * and waits up to 10 seconds for the process to exit, killing it after that. It then resets every
 * field, so a second call, such as the destructor's, finds nothing left to do.
 */
#include "tests/support/database_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#ifndef VEXA_HOLD_DATABASE_LOCK
#define VEXA_HOLD_DATABASE_LOCK "hold_database_lock"  // engine-only builds have no SQLite and no holder
#endif

DatabaseLockHolder::DatabaseLockHolder(const std::string& path) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    _pid = fork();
    if (_pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execl(VEXA_HOLD_DATABASE_LOCK, VEXA_HOLD_DATABASE_LOCK, path.c_str(), static_cast<char*>(nullptr));
        // Exit code 127 is what the parent sees when execl fails.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    _toHolder = in[1];
    _fromHolder = out[0];
    // The pipe ends are stored even when fork failed, so release() still closes them.
    if (_pid < 0)
        return;
    std::string said;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {_fromHolder, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[64];
        ssize_t got = read(_fromHolder, buffer, sizeof buffer);
        if (got <= 0)
            break;
        said.append(buffer, size_t(got));
    }
    _locked = said.rfind("locked", 0) == 0;
}

DatabaseLockHolder::~DatabaseLockHolder() { release(); }

void DatabaseLockHolder::release() {
    if (_toHolder >= 0)
        close(_toHolder);
    _toHolder = -1;
    if (_pid > 0) {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
                break;
            }
            usleep(5000);
        }
    }
    _pid = -1;
    if (_fromHolder >= 0)
        close(_fromHolder);
    _fromHolder = -1;
    _locked = false;
}
