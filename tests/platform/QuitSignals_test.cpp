// SIGTERM and SIGINT end a real process: the orderly way when its main
// thread answers, and within moments when the main thread is held up.
#include "platform/QuitSignals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The child with its output; kill()ed on every path.
class Child {
public:
    explicit Child(const char* mode) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            dup2(out[1], 1);
            execl(QUIT_SIGNALS_CHILD, QUIT_SIGNALS_CHILD, mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        _out = out[0];
    }
    ~Child() {
        if (_pid > 0 && !_ended) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        if (_out >= 0)
            close(_out);
    }

    // Reads until `text` has been printed or `seconds` pass.
    bool waitFor(const std::string& text, double seconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (_said.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd ready = {_out, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            char buffer[256];
            ssize_t got = read(_out, buffer, sizeof buffer);
            if (got <= 0)
                break;
            _said.append(buffer, size_t(got));
        }
        return _said.find(text) != std::string::npos;
    }
    // The wait status once the process ended within `seconds`; -1 otherwise.
    int waitEnd(double seconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (Clock::now() < deadline) {
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _ended = true;
                waitFor("\n--never printed--", 2);  // the rest of the output, up to its end
                return status;
            }
            usleep(10000);
        }
        return -1;
    }
    void signal(int number) { kill(_pid, number); }
    const std::string& said() const { return _said; }

private:
    pid_t _pid = -1;
    int _out = -1;
    bool _ended = false;
    std::string _said;
};

struct Case {
    const char* name;
    const char* mode;
    int signalNumber;
    int times;       // signals sent one after the other
    int exitStatus;  // expected
    bool orderly;    // the event loop ended normally
};

const Case kCases[] = {
    {"idle, SIGTERM", "idle", SIGTERM, 1, 0, true},
    {"idle, SIGINT", "idle", SIGINT, 1, 0, true},
    {"main thread held up, SIGTERM", "busy", SIGTERM, 1, 128 + SIGTERM, false},
    {"main thread held up, SIGINT twice", "busy", SIGINT, 2, 128 + SIGINT, false},
};

TEST(QuitSignals, EndTheProcessWhetherOrNotItsMainThreadAnswers) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Child child(c.mode);
        ASSERT_TRUE(child.waitFor("ready\n", 20)) << child.said();
        for (int i = 0; i < c.times; ++i) {
            child.signal(c.signalNumber);
            usleep(20000);
        }
        // A held-up main thread is given one second before the end is
        // forced; the bound only tells "ends" from "ends a minute later".
        int status = child.waitEnd(20);
        ASSERT_NE(status, -1) << "still running: " << child.said();
        ASSERT_TRUE(WIFEXITED(status)) << child.said();
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << child.said();
        EXPECT_EQ(child.said().find("orderly") != std::string::npos, c.orderly) << child.said();
        EXPECT_EQ(child.said().find("last chance") != std::string::npos, !c.orderly) << child.said();
    }
}

}  // namespace
