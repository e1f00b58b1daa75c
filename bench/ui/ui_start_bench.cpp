// Cold start of vexavideo: from fork to the first frame of its window (the
// application writes that moment to VEXA_FIRST_FRAME_FILE), each run with a
// fresh data folder (so the database is created from its template, as on a
// first launch), and the peak resident set (VmHWM) after two idle seconds.
// Beside it, the same start while another process holds the database, and
// how long SIGTERM then takes to end it. Prints one line per run and a
// summary as JSON.
#include "tests/support/database_lock.h"
#include "tests/support/demo_service.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long peakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One start of the application in `home`: its first frame, its peak
// resident set after two idle seconds, and how long SIGTERM takes to end it.
struct Launch {
    double firstFrameMs = 0;  // 0: no frame within 30 s
    double peakRssMb = 0;
    double quitMs = 0;
    int exitStatus = -1;
};

Launch launchOnce(const DemoService& service, const TempDir& home) {
    const std::string frame = home.file("first-frame");
    std::remove(frame.c_str());
    Launch result;
    const double started = nowSeconds();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("VEXA_HOME", home.path().c_str(), 1);
        setenv("VEXA_SERVICE_HOST", service.Url().c_str(), 1);
        setenv("VEXA_FIRST_FRAME_FILE", frame.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(VEXAVIDEO_BINARY, VEXAVIDEO_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    double drawn = 0;
    for (int i = 0; i < 6000 && drawn == 0; ++i) {
        std::ifstream in(frame);
        if (!(in >> drawn))
            drawn = 0;
        if (drawn == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    result.peakRssMb = peakRssKb(child) / 1024.0;
    const double asked = nowSeconds();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    result.quitMs = (nowSeconds() - asked) * 1000;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (drawn != 0)
        result.firstFrameMs = (drawn - started) * 1000;
    return result;
}

}  // namespace

// Each run starts twice in one data folder: first fresh (the database is
// made from its template), then with that database held in an exclusive
// transaction by another process, as a second instance or a database
// browser would hold it.
int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "ui_start_bench needs a display (run it under xvfb-run)\n");
        return 2;
    }
    DemoService service;
    if (!service.Start()) {
        std::fprintf(stderr, "the demo service did not start\n");
        return 1;
    }
    std::vector<double> startMs, rssMb, heldStartMs, heldQuitMs;
    for (int run = 0; run < runs; ++run) {
        TempDir home;
        Launch fresh = launchOnce(service, home);
        DatabaseLockHolder holder(home.path() + "/Documents/__ignore/vexavideo_1.db");
        Launch held = launchOnce(service, home);
        if (fresh.firstFrameMs == 0 || held.firstFrameMs == 0 || !holder.locked()) {
            std::fprintf(stderr, "run %d: no frame within 30 s (or the database could not be held)\n", run + 1);
            return 1;
        }
        startMs.push_back(fresh.firstFrameMs);
        rssMb.push_back(fresh.peakRssMb);
        heldStartMs.push_back(held.firstFrameMs);
        heldQuitMs.push_back(held.quitMs);
        std::printf("run %d: first frame %.0f ms, peak RSS %.1f MB, exit %d; database held elsewhere: first frame "
                    "%.0f ms, SIGTERM to exit %.0f ms, exit %d\n",
                    run + 1, fresh.firstFrameMs, fresh.peakRssMb, fresh.exitStatus, held.firstFrameMs, held.quitMs,
                    held.exitStatus);
    }
    std::printf("{\"runs\":%d,\"first_frame_ms_median\":%.0f,\"first_frame_ms_min\":%.0f,\"first_frame_ms_max\":%.0f,"
                "\"peak_rss_mb_median\":%.1f,\"held_database_first_frame_ms_median\":%.0f,"
                "\"held_database_quit_ms_median\":%.0f}\n",
                runs, median(startMs), *std::min_element(startMs.begin(), startMs.end()),
                *std::max_element(startMs.begin(), startMs.end()), median(rssMb), median(heldStartMs),
                median(heldQuitMs));
    return 0;
}
