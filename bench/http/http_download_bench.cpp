// Downloads one large file from a local HTTP server with DownloadToFile and
// with `curl -o`, in the same run, and prints MB/s of both and their ratio.
//
//   http_download_bench [MiB, default 256] [rounds, default 3]
//
// Each round runs both peers once; the best round of each is reported, so a
// busy moment on a shared machine does not decide the comparison.
//
// For timing whole processes side by side with an outside tool, two more
// forms split the parts:
//   http_download_bench --serve MiB     serves a file, prints its URL, runs
//                                        until its standard input ends
//   http_download_bench --serve-tls MiB  the same over TLS; prints the URL
//                                        and the CA file to trust
//   http_download_bench --fetch URL OUT [CA]  one DownloadToFile; exit 0 when whole
// e.g.  farm-bench --vs 'curl -s -o /tmp/c.out URL' -- http_download_bench --fetch URL /tmp/e.out
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/net/CHttpEasyGet.h"
#include "tests/support/range_file_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WriteTestFile(const std::string& path, uint64_t bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    for (uint64_t written = 0; written < bytes; written += block.size())
        fwrite(block.data(), 1, block.size(), file);
    return fclose(file) == 0;
}

uint64_t FileSize(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Seconds for one download, or a negative value when it failed.
double TimeEngine(const std::string& url, const std::string& out, uint64_t expected)
{
    auto start = Clock::now();
    CHttpEasyGet http(url.c_str());
    int64_t got = http.DownloadToFile(out.c_str(), -1);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return got == static_cast<int64_t>(expected) && http.completed() ? seconds : -1;
}

double TimeCurl(const std::string& url, const std::string& out, uint64_t expected)
{
    std::string command = "curl -s -o '" + out + "' '" + url + "'";
    auto start = Clock::now();
    int rc = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return rc == 0 && FileSize(out) == expected ? seconds : -1;
}

}  // namespace

int Serve(uint64_t mib)
{
    TempDir folder;
    if (!WriteTestFile(folder.file("big.bin"), mib << 20)) {
        fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    RangeFileServer server(folder.path());
    printf("%s\n", server.url("/big.bin").c_str());
    fflush(stdout);
    char ignored[256];
    while (fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    return 0;
}

int ServeTls(uint64_t mib)
{
    TempDir folder;
    if (!WriteTestFile(folder.file("big.bin"), mib << 20)) {
        fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    std::string body = ReadFileBytes(folder.file("big.bin"));
    TlsIdentity ca = MakeTestCa("bench CA");
    WriteFileBytes(folder.file("ca.pem"), ca.cert_pem);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    body.clear();
    TlsScriptedServer server(MakeTestServerCertificate(ca, {"IP:127.0.0.1"}),
                             [&reply](const std::string&, int) { return ScriptedReply(reply); });
    printf("%s %s\n", server.url("/big.bin").c_str(), folder.file("ca.pem").c_str());
    fflush(stdout);
    char ignored[256];
    while (fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    return 0;
}

int Fetch(const char* url, const char* out, const char* ca_file)
{
    CHttpEasyGet http(url);
    http.SetCaFile(ca_file);
    int64_t got = http.DownloadToFile(out, -1);
    return got >= 0 && http.completed() ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--serve")
        return Serve(std::strtoull(argv[2], nullptr, 10));
    if (argc == 3 && std::string(argv[1]) == "--serve-tls")
        return ServeTls(std::strtoull(argv[2], nullptr, 10));
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--fetch")
        return Fetch(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib == 0 || rounds <= 0) {
        fprintf(stderr, "usage: %s [MiB] [rounds]\n", argv[0]);
        return 2;
    }
    uint64_t bytes = mib << 20;
    TempDir folder;
    if (!WriteTestFile(folder.file("big.bin"), bytes)) {
        fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    RangeFileServer server(folder.path());
    std::string url = server.url("/big.bin");

    double best_engine = 0, best_curl = 0;
    for (int round = 0; round < rounds; round++) {
        double engine = TimeEngine(url, folder.file("engine.out"), bytes);
        double curl = TimeCurl(url, folder.file("curl.out"), bytes);
        if (engine < 0 || curl < 0) {
            fprintf(stderr, "download failed (engine %.3f s, curl %.3f s)\n", engine, curl);
            return 1;
        }
        if (best_engine == 0 || engine < best_engine)
            best_engine = engine;
        if (best_curl == 0 || curl < best_curl)
            best_curl = curl;
        remove(folder.file("engine.out").c_str());
        remove(folder.file("curl.out").c_str());
    }
    double mb = static_cast<double>(bytes) / 1e6;
    printf("%-28s %10s %10s\n", "peer", "seconds", "MB/s");
    printf("%-28s %10.3f %10.1f\n", "CHttpEasyGet::DownloadToFile", best_engine, mb / best_engine);
    printf("%-28s %10.3f %10.1f\n", "curl -o", best_curl, mb / best_curl);
    printf("ratio engine/curl: %.2f  (%llu MiB, best of %d rounds)\n", best_curl / best_engine,
           static_cast<unsigned long long>(mib), rounds);
    return 0;
}
