// vexa-download: keeps a video for offline viewing from a terminal.
//
//   vexa-download [--json] [--quiet] [--ca-file PEM] [--max-height N] [--bandwidth BPS] URL DIR
//   vexa-download --list-variants URL
//
// URL is an http:// or https:// playlist or media address, or a local
// playlist path; DIR the job folder (created when missing). Once a second the
// job's state is read: a progress line goes to stderr (unless --quiet), and
// with --json one JSON object a line to stdout. Exit status: 0 when the job
// finished, 2 when it gave up, 1 for a usage error or a playlist that cannot
// be opened, and 128 + the signal after SIGINT or SIGTERM, which stop the job
// cleanly (also while the playlist is still being fetched) so that the same
// command resumes from the blocks already on disk.
//
// Design: the main thread sleeps on a wake pipe. The signal handler, the
// job's idle notification and the end of the opening all write one byte to
// it, so the end of a job is seen at once and a signal within a moment. The
// playlist is opened on a helper thread (signals blocked), so that a signal
// can abort a fetch that stalls; the main thread joins it before going on.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/ffp_api.h"
#include "engine/api/ffpl_api.h"
#include "engine/download/catcher.h"
#include "engine/support/ffp_clock.h"
#include "tools/vexa-download/progress_line.h"

namespace {

constexpr int64_t kReportUs = 1000000;  // one report a second

volatile sig_atomic_t g_signal = 0;
int g_wake[2] = {-1, -1};  // written by the handler and the engine, read by main

void wake_main()
{
    int saved = errno;
    ssize_t ignored = write(g_wake[1], "w", 1);  // a full pipe already wakes
    (void)ignored;
    errno = saved;
}

void on_signal(int signal)
{
    g_signal = signal;
    wake_main();
}

void on_job_idle(void*) { wake_main(); }

// Sleeps until something wrote to the wake pipe or `timeout_ms` passed, then
// empties the pipe.
void wait_for_wake(int timeout_ms)
{
    struct pollfd pfd = {g_wake[0], POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) > 0) {
        char drain[64];
        while (read(g_wake[0], drain, sizeof drain) > 0) {
        }
    }
}

// Opens the job on a helper thread; a signal meanwhile aborts the fetch.
// -1 when it cannot be opened or a signal came.
int32_t open_job(catcher_t* catcher, const char* url, const char* dir)
{
    std::atomic<bool> done{false};
    int32_t id = -1;
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::thread opener([&] {
        id = catcher_open(catcher, url, dir);
        done.store(true);
        wake_main();
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // One abort is enough: the manager remembers it for opens still to come.
    bool aborted = false;
    while (!done.load()) {
        if (g_signal && !aborted) {
            catcher_abort_opens(catcher);
            aborted = true;
        }
        wait_for_wake(-1);
    }
    opener.join();
    return g_signal ? -1 : id;
}

void usage()
{
    fprintf(stderr,
            "usage: vexa-download [--json] [--quiet] [--ca-file PEM] [--max-height N] [--bandwidth BPS] URL DIR\n"
            "       vexa-download --list-variants URL\n"
            "  URL   an http:// or https:// playlist or media address, or a local playlist path\n"
            "  DIR   the folder that keeps the download (created when missing)\n"
            "  --json   print the job's state as one JSON object a line on stdout\n"
            "  --quiet  no progress line on stderr\n"
            "  --ca-file PEM  also trust the CA certificates of this file for https\n"
            "  --max-height N, --bandwidth BPS  keep the best variant of a master playlist not above them\n"
            "  --list-variants  print the variants (bandwidth, resolution, codecs, address) and exit\n");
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
    bool json = false, quiet = false, list_variants = false;
    long long max_height = 0, max_bandwidth = 0;
    const char* url = nullptr;
    const char* dir = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--ca-file" && i + 1 < argc) {
            if (access(argv[++i], R_OK) != 0) {
                fprintf(stderr, "vexa-download: cannot read the CA file %s: %s\n", argv[i], strerror(errno));
                return 1;
            }
            ffp_set_ca_file(argv[i]);
        } else if ((arg == "--max-height" || arg == "--bandwidth") && i + 1 < argc) {
            char* end = nullptr;
            long long value = strtoll(argv[++i], &end, 10);
            if (!end || *end || value <= 0 || (arg == "--max-height" && value > 100000)) {
                usage();
                return 1;
            }
            (arg == "--max-height" ? max_height : max_bandwidth) = value;
        } else if (arg == "--list-variants") {
            list_variants = true;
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
    if (list_variants && url && !dir) {
        std::vector<FfplVariant> variants;
        if (ffpl_list_variants(url, &variants) < 0) {
            fprintf(stderr, "vexa-download: cannot read %s as a playlist\n", url);
            return 1;
        }
        for (const FfplVariant& variant : variants) {
            std::string resolution =
                variant.width > 0 ? std::to_string(variant.width) + "x" + std::to_string(variant.height) : "-";
            printf("%lld %s %s %s\n", static_cast<long long>(variant.bandwidth), resolution.c_str(),
                   variant.codecs.empty() ? "-" : variant.codecs.c_str(), variant.url.c_str());
        }
        return 0;
    }
    if (!url || !dir || !*url || !*dir || list_variants) {
        usage();
        return 1;
    }
    if (!make_folder(dir)) {
        fprintf(stderr, "vexa-download: cannot create the folder %s: %s\n", dir, strerror(errno));
        return 1;
    }

    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "vexa-download: %s\n", strerror(errno));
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
    catcher_set_variant_choice(catcher, int(max_height), int64_t(max_bandwidth));
    int32_t id = open_job(catcher, url, dir);
    if (g_signal) {
        catcher_close(catcher);
        return 128 + int(g_signal);
    }
    if (id < 0) {
        fprintf(stderr, "vexa-download: cannot open %s as a playlist or a media address\n", url);
        catcher_close(catcher);
        return 1;
    }
    catcher_set_idle_notify(catcher, id, on_job_idle, nullptr);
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
        uint64_t next_report = last_report + uint64_t(kReportUs);
        now = ffp_now_us();
        wait_for_wake(next_report > now ? int((next_report - now + 999) / 1000) : 0);
    }
    if (drew)
        fputc('\n', stderr);
    if (exit_code == 2)
        fprintf(stderr, "vexa-download: the download failed: too many parts could not be fetched\n");

    catcher_set_idle_notify(catcher, id, nullptr, nullptr);
    catcher_stop(catcher, id);
    catcher_remove(catcher, id);
    catcher_close(catcher);
    return exit_code;
}
