// The real executable under the display: it starts against the demo
// service, shows its window and ends cleanly on SIGTERM.
#include "tests/ui/shell/ShellTestKit.h"

#include "app/content/Setting.h"
#include "app/store/DatabaseHelper.h"
#include "tests/support/database_lock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The application on the display, with its standard error in `errors` and
// the time of its first frame in `frame`.
pid_t startApplication(const DemoService& service, const std::string& errors, const std::string& frame) {
    pid_t child = fork();
    if (child == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        setenv("VEXA_SERVICE_HOST", service.Url().c_str(), 1);
        setenv("VEXA_FIRST_FRAME_FILE", frame.c_str(), 1);
        setenv("VEXA_LOG", "1", 1);
        execl(VEXAVIDEO_BINARY, VEXAVIDEO_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The wait status once the process ended within `seconds`; otherwise it is
// killed and the answer is -1.
int waitForEnd(pid_t child, double seconds) {
    int status = 0;
    bool ended = PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, seconds);
    if (ended)
        return status;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

std::string readAll(const std::string& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

TEST(Smoke, StartsShowsTheWindowAndEndsOnSigterm) {
    DemoService& service = sharedDemoService();
    FreshHome home;
    const std::string errors = home.path() + "/stderr.txt";
    const std::string frame = home.path() + "/first-frame";
    pid_t child = startApplication(service, errors, frame);
    ASSERT_GE(child, 0);
    // Up once the first frame is drawn; then a few seconds of running.
    bool drawn = PumpUntil([&] { return std::ifstream(frame).good(); }, 60);
    PumpUntil([] { return false; }, 3);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string log = readAll(errors);
    EXPECT_TRUE(drawn) << log;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    EXPECT_NE(log.find("didRegisterForRemoteNotificationsWithDeviceToken"), std::string::npos) << log;
}

// Another process (a second instance, a database browser) holds the
// database in an exclusive transaction the whole time: the window still
// comes up at once instead of after a busy time-out per statement, SIGTERM
// still ends the process the orderly way, and the file is whole afterwards.
TEST(Smoke, StartsAndEndsWhileAnotherProcessHoldsTheDatabase) {
    DemoService& service = sharedDemoService();
    FreshHome home;
    Setting::checkDatabaseVersion();  // an earlier run made the database
    const std::string database = Setting::getDatabasePath();
    DatabaseLockHolder holder(database);
    ASSERT_TRUE(holder.locked());
    const std::string errors = home.path() + "/stderr.txt";
    const std::string frame = home.path() + "/first-frame";
    pid_t child = startApplication(service, errors, frame);
    ASSERT_GE(child, 0);
    // Not a speed bound: a locked file used to cost five seconds per
    // statement, over a minute before the first frame.
    bool drawn = PumpUntil([&] { return std::ifstream(frame).good(); }, 30);
    PumpUntil([] { return false; }, 1);
    kill(child, SIGTERM);
    int status = waitForEnd(child, 30);
    const std::string log = readAll(errors);
    EXPECT_TRUE(drawn) << log;
    ASSERT_NE(status, -1) << "still running after SIGTERM\n" << log;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;

    holder.release();
    EXPECT_EQ(DatabaseHelper(database).executeScalar("pragma integrity_check"), Text("ok"));
    EXPECT_EQ(DatabaseHelper(database).getConfig("config_database_version"), Text("3"));
    EXPECT_EQ(DatabaseHelper(database).executeScalar("select count(*) from Setting"), Text("2"));
}

}  // namespace
