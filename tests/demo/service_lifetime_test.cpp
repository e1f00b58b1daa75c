// The demo service started for a test goes away with that test, even when
// the test process dies without stopping it (a crash, SIGKILL): a service
// left behind would hold ctest's output pipe until its time-out.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/demo_service.h"
#include "tests/support/temp_dir.h"

namespace {

// Gone, or a zombie nobody reaped yet: either way no longer serving.
bool ProcessGone(pid_t pid) {
    if (kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z');
}

TEST(DemoServiceLifetime, AStarterKilledWithSigkillLeavesNoServiceBehind) {
    TempDir data;
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // The test's stand-in: starts a service, says which, and waits to be killed.
        close(report[0]);
        DemoService service;
        pid_t pid = service.Start(data.path()) ? service.pid() : -1;
        ssize_t ignored = write(report[1], &pid, sizeof pid);
        (void)ignored;
        for (;;)
            pause();
    }
    close(report[1]);
    pid_t service = -1;
    ssize_t got = read(report[0], &service, sizeof service);
    close(report[0]);
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    ASSERT_EQ(got, ssize_t(sizeof service));
    ASSERT_GT(service, 0);

    bool gone = false;
    for (int i = 0; i < 600 && !gone; i++) {  // a minute: generous on a loaded machine
        gone = ProcessGone(service);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
    if (!gone)
        kill(service, SIGKILL);
}

}  // namespace
