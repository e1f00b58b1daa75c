// vexa-download: keeps a video for offline viewing from a terminal.
//
//   vexa-download [--json] [--quiet] URL DIR
//
// URL is an http:// playlist or media address, or a local playlist path; DIR
// the job folder (created when missing). Once a second the job's state is
// read: a progress line goes to stderr (unless --quiet), and with --json one
// JSON object a line to stdout. Exit status: 0 when the job finished, 2 when
// it gave up, 1 for a usage error or a playlist that cannot be opened, and
// 128 + the signal after SIGINT or SIGTERM, which stop the job cleanly so
// that the same command resumes from the blocks already on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "download/catcher.h"
#include "progress_line.h"
#include "support/ffp_clock.h"

namespace {

constexpr int64_t kReportUs = 1000000;  // one report a second
constexpr int64_t kPollUs = 100000;     // the end and signals are noticed within 0.1 s

volatile sig_atomic_t g_signal = 0;

void on_signal(int signal) { g_signal = signal; }

void usage()
{
    fprintf(stderr,
            "usage: vexa-download [--json] [--quiet] URL DIR\n"
            "  URL   an http:// playlist or media address, or a local playlist path\n"
            "  DIR   the folder that keeps the download (created when missing)\n"
            "  --json   print the job's state as one JSON object a line on stdout\n"
            "  --quiet  no progress line on stderr\n");
}

bool make_folder(const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv)
{
    bool json = false, quiet = false;
    const char* url = nullptr;
    const char* dir = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            fprintf(stderr, "vexa-download: unknown option %s\n", arg.c_str());
            usage();
            return 1;
        } else if (!url) {
            url = argv[i];
        } else if (!dir) {
            dir = argv[i];
        } else {
            usage();
            return 1;
        }
    }
    if (!url || !dir || !*url || !*dir) {
        usage();
        return 1;
    }
    if (!make_folder(dir)) {
        fprintf(stderr, "vexa-download: cannot create the folder %s: %s\n", dir, strerror(errno));
        return 1;
    }

    // Engine threads block these signals, so they always reach this thread.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    catcher_t* catcher = catcher_new();
    int32_t id = catcher_open(catcher, url, dir);
    if (id < 0) {
        fprintf(stderr, "vexa-download: cannot open %s as a playlist or a media address\n", url);
        catcher_close(catcher);
        return 1;
    }
    catcher_start(catcher, id);

    uint64_t started = ffp_now_us();
    uint64_t last_report = 0;
    bool drew = false;
    int exit_code = 0;
    for (;;) {
        JobProgress progress;
        catcher_query(catcher, id, &progress.status, &progress.speed, &progress.percent, &progress.duration_ms,
                      &progress.bytes);
        bool finished = progress.status == 1 && progress.percent >= 100;
        bool gave_up = progress.status == 3;
        uint64_t now = ffp_now_us();
        if (finished || gave_up || g_signal || last_report == 0 || now - last_report >= uint64_t(kReportUs)) {
            last_report = now;
            if (json) {
                printf("%s\n", progress_json(progress).c_str());
                fflush(stdout);
            }
            if (!quiet) {
                fprintf(stderr, "\r%-60s", progress_text(progress, double(now - started) / 1e6).c_str());
                drew = true;
            }
        }
        if (finished) {
            exit_code = 0;
            break;
        }
        if (gave_up) {
            exit_code = 2;
            break;
        }
        if (g_signal) {
            exit_code = 128 + int(g_signal);
            break;
        }
        ffp_sleep_us(kPollUs);
    }
    if (drew)
        fputc('\n', stderr);
    if (exit_code == 2)
        fprintf(stderr, "vexa-download: the download failed: too many parts could not be fetched\n");

    catcher_stop(catcher, id);
    catcher_remove(catcher, id);
    catcher_close(catcher);
    return exit_code;
}
