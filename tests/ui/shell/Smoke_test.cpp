// The real executable under the display: it starts against the demo
// service, shows its window and ends cleanly on SIGTERM.
#include "tests/ui/shell/ShellTestKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Smoke, StartsShowsTheWindowAndEndsOnSigterm) {
    DemoService& service = sharedDemoService();
    FreshHome home;
    const std::string errors = home.path() + "/stderr.txt";
    const std::string frame = home.path() + "/first-frame";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        setenv("VEXA_SERVICE_HOST", service.Url().c_str(), 1);
        setenv("VEXA_FIRST_FRAME_FILE", frame.c_str(), 1);
        setenv("VEXA_LOG", "1", 1);
        execl(VEXAVIDEO_BINARY, VEXAVIDEO_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Up once the first frame is drawn; then a few seconds of running.
    bool drawn = PumpUntil([&] { return std::ifstream(frame).good(); }, 60);
    PumpUntil([] { return false; }, 3);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::stringstream log;
    log << std::ifstream(errors).rdbuf();
    EXPECT_TRUE(drawn) << log.str();
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << log.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << log.str();
    EXPECT_EQ(log.str().find("Sanitizer"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("runtime error"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("didRegisterForRemoteNotificationsWithDeviceToken"), std::string::npos) << log.str();
}

}  // namespace
