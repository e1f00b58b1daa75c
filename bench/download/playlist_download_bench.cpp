// Downloads a playlist of N segments of M MiB (default 20 x 10 MiB) from a
// local HTTP server with vexa-download, and the same segments one after
// another with one curl process, in the same run. Prints the rate of each,
// their ratio and the CPU time (user + system) per MiB of each process.
//
//   playlist_download_bench [segments, default 20] [MiB per segment, default 10]
//                           [rounds, default 3]
//
// The server runs in this process, so the CPU figures are the clients' own.
// Each round runs both peers once into fresh folders; the best round of each
// is reported, so a busy moment on a shared machine does not decide it.
//
//   playlist_download_bench --serve [segments] [MiB per segment]
//
// only serves such a playlist until stdin closes, after printing its address
// and the two command lines, so that an outside timer (farm-bench --vs) can
// run the peers against it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user + system of the child
};

bool WriteSegment(const std::string& path, uint64_t bytes, unsigned seed)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<unsigned char> block(1 << 20);
    unsigned state = seed * 2654435761u + 1;
    for (uint64_t written = 0; written < bytes; written += block.size()) {
        for (auto& byte : block) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(state >> 16);
        }
        fwrite(block.data(), 1, block.size(), file);
    }
    return fclose(file) == 0;
}

Run RunChild(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run run;
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    bool serve_only = argc > 1 && std::string(argv[1]) == "--serve";
    if (serve_only) {
        argv++;
        argc--;
    }
    int segments = argc > 1 ? std::atoi(argv[1]) : 20;
    uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (segments <= 0 || mib == 0 || rounds <= 0) {
        fprintf(stderr, "usage: %s [segments] [MiB per segment] [rounds]\n", argv[0]);
        return 2;
    }
    TempDir media;
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int i = 0; i < segments; i++) {
        if (!WriteSegment(media.file("seg" + std::to_string(i) + ".ts"), mib << 20, unsigned(i))) {
            fprintf(stderr, "cannot write the segments\n");
            return 1;
        }
        playlist += "#EXTINF:10,\nseg" + std::to_string(i) + ".ts\n";
    }
    playlist += "#EXT-X-ENDLIST\n";
    WriteFileBytes(media.file("list.m3u8"), playlist);
    RangeFileServer server(media.path());
    if (serve_only) {
        printf("playlist: %s\n", server.url("/list.m3u8").c_str());
        printf("ours:  sh -c 'rm -rf /tmp/vexa-bench-job; exec %s --quiet %s /tmp/vexa-bench-job'\n",
               VEXA_DOWNLOAD_TOOL, server.url("/list.m3u8").c_str());
        printf("peer:  curl -s -f");
        for (int i = 0; i < segments; i++)
            printf(" -o /tmp/vexa-bench-curl-%d.ts %s", i, server.url("/seg" + std::to_string(i) + ".ts").c_str());
        printf("\n");
        fflush(stdout);
        char ignored[256];
        while (fread(ignored, 1, sizeof ignored, stdin) > 0) {
        }
        return 0;
    }

    Run engine, peer;
    for (int round = 0; round < rounds; round++) {
        TempDir jobs, curl_out;
        Run one = RunChild({VEXA_DOWNLOAD_TOOL, "--quiet", server.url("/list.m3u8"), jobs.path()});
        std::vector<std::string> curl = {"curl", "-s", "-f"};
        for (int i = 0; i < segments; i++) {
            curl.push_back("-o");
            curl.push_back(curl_out.file(std::to_string(i) + ".ts"));
            curl.push_back(server.url("/seg" + std::to_string(i) + ".ts"));
        }
        Run other = RunChild(curl);
        if (!one.ok || !other.ok) {
            fprintf(stderr, "a download failed (vexa-download %s, curl %s)\n", one.ok ? "ok" : "failed",
                    other.ok ? "ok" : "failed");
            return 1;
        }
        if (!engine.ok || one.seconds < engine.seconds)
            engine = one;
        if (!peer.ok || other.seconds < peer.seconds)
            peer = other;
    }
    double total_mib = double(segments) * double(mib);
    printf("%-16s %10s %10s %14s\n", "peer", "seconds", "MiB/s", "CPU ms/MiB");
    printf("%-16s %10.3f %10.1f %14.2f\n", "vexa-download", engine.seconds, total_mib / engine.seconds,
           engine.cpu_seconds * 1000 / total_mib);
    printf("%-16s %10.3f %10.1f %14.2f\n", "curl", peer.seconds, total_mib / peer.seconds,
           peer.cpu_seconds * 1000 / total_mib);
    printf("rate ratio vexa-download/curl: %.2f  (%d segments x %llu MiB, best of %d rounds)\n",
           peer.seconds / engine.seconds, segments, static_cast<unsigned long long>(mib), rounds);
    return 0;
}
