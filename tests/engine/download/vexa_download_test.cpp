/*
 * Runs the vexa-download tool as a child process against local HTTP and HTTPS servers and checks
 * its exit codes, its output and the item files it leaves. Tool spawns the binary with stdout and
 * stderr sent to numbered files in a log folder, and reaps it in Wait, WaitAtMost or its
 * destructor. The fixture makes an HLS folder with ffmpeg and serves it with a range-capable file
 * server. It then compares each written .mav item, header decoded, with the source segment of the
 * same index. The tests cover a full download, resuming after SIGKILL and after SIGTERM, usage and
 * network failures, non-media parts, an interrupted stalled fetch and certificate trust.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/download/download_test_util.h"
#include "tests/support/range_file_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/tls_server.h"

// The child is spawned with this environment, so a variable set just before spawning reaches it,
// as SSL_CERT_FILE does in the HTTPS test.
extern char** environ;

namespace {

// The tool as a child process with its output in files.
class Tool {
public:
    // _out is declared before _err, so it is initialized first: the increment of _runs happens
    // before _err reads it, and both files of one run share a number.
    Tool(const std::vector<std::string>& args, const TempDir& logs)
        : _out(logs.file("out-" + std::to_string(++_runs))), _err(logs.file("err-" + std::to_string(_runs)))
    {
        // argv[0] is the tool's full path, because posix_spawn does not search PATH.
        std::vector<std::string> all = {std::string(VEXA_TOOLS_DIR) + "/vexa-download/vexa-download"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers point into all, which stays alive until the spawn call is done.
        for (auto& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 of the child are opened onto the log files with truncation, so out()
        // and err() hold only this run's output.
        posix_spawn_file_actions_addopen(&actions, 1, _out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, _err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // If the spawn fails, _pid stays -1, and Wait then returns -1.
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // A child that is still running is killed and reaped, so a failed assertion does not leave a
    // process behind.
    ~Tool()
    {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            Wait();
        }
    }

    // Exit status, or 1000 + the signal that ended it.
    int Wait()
    {
        if (_pid <= 0)
            return -1;
        int status = 0;
        // _pid is cleared after reaping so that the destructor does not signal the same process
        // again.
        waitpid(_pid, &status, 0);
        _pid = -1;
        // A signal death maps above any exit status, which is at most 255: a SIGKILLed child gives
        // 1000 + 9 = 1009.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    // Like Wait, but gives up after `seconds` and returns -2 (the child is
    // then killed by the destructor).
    int WaitAtMost(double seconds)
    {
        // The loop polls with WNOHANG every 10 ms, so 10 seconds means 1000 polls.
        for (int i = 0; i < int(seconds * 100); i++) {
            int status = 0;
            pid_t done = waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                _pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -2;
    }

    void Signal(int signal) { kill(_pid, signal); }
    std::string out() const { return ReadFileBytes(_out); }
    std::string err() const { return ReadFileBytes(_err); }

private:
    // Counts Tool objects across the test run, so log file names never repeat within one log
    // folder.
    static inline int _runs = 0;
    std::string _out, _err;
    pid_t _pid = -1;
};

class VexaDownloadTest : public ::testing::Test {
protected:
    void ServeHls(int seconds, const char* size = "160x120")
    {
        // At 25 frames per second, -g 25 puts a keyframe every second, and -hls_time 2 cuts
        // segments of about two seconds named seg0.ts, seg1.ts and so on, next to list.m3u8.
        ASSERT_TRUE(RunFfmpeg(std::string("-f lavfi -i testsrc2=size=") + size + ":rate=25 -t " +
                              std::to_string(seconds) +
                              " -c:v libx264 -preset ultrafast -g 25 -f hls -hls_time 2 -hls_list_size 0 "
                              "-hls_playlist_type vod -hls_segment_filename " +
                              _media.file("seg%d.ts") + " " + _media.file("list.m3u8")));
        _server = std::make_unique<RangeFileServer>(_media.path());
        // Segments are counted by probing seg0.ts, seg1.ts and so on until one is missing.
        for (int i = 0; access(_media.file("seg" + std::to_string(i) + ".ts").c_str(), F_OK) == 0; i++)
            _segments++;
    }

    void ExpectIdenticalFiles()
    {
        for (int i = 0; i < _segments; i++) {
            std::string name = std::to_string(i) + ".mav";
            // Item i.mav must hold a trusted, complete header followed by exactly the bytes of
            // segN.ts for the same i.
            ItemFile item = ReadItemFile(_jobs.file(name));
            EXPECT_TRUE(item.trusted && item.header.complete) << name;
            EXPECT_TRUE(item.data == ReadFileBytes(_media.file("seg" + std::to_string(i) + ".ts"))) << name;
        }
    }

    TempDir _media, _jobs, _logs;
    std::unique_ptr<RangeFileServer> _server;
    int _segments = 0;
};

TEST_F(VexaDownloadTest, DownloadsAPlaylistWithJsonProgress)
{
    ServeHls(6);
    // The job goes into the subfolder job, so the items appear under job/.
    Tool tool({"--json", "--quiet", _server->url("/list.m3u8"), _jobs.path() + "/job"}, _logs);
    EXPECT_EQ(tool.Wait(), 0) << tool.err();
    std::string out = tool.out();
    ASSERT_FALSE(out.empty());
    // Searching back from size - 2 skips the final character and finds the brace that opens the
    // last JSON report.
    std::string last = out.substr(out.rfind('{', out.size() - 2));
    // rfind at position 0 works as a prefix test. Six seconds of video must report duration_ms
    // 6000.
    EXPECT_EQ(last.rfind("{\"status\":1,\"percent\":100,\"speed\":", 0), 0u) << last;
    EXPECT_NE(last.find("\"duration_ms\":6000,"), std::string::npos) << last;
    EXPECT_TRUE(tool.err().empty());
    for (int i = 0; i < _segments; i++)
        EXPECT_EQ(ReadItemFile(_jobs.file("job/" + std::to_string(i) + ".mav")).data,
                  ReadFileBytes(_media.file("seg" + std::to_string(i) + ".ts")));
}

TEST_F(VexaDownloadTest, KilledAtARandomMomentResumesToIdenticalFiles)
{
    ServeHls(12, "320x240");
    // At 150 KiB/s the download runs long enough for the kill to land in the middle of it.
    _server->SetRateLimit(150 * 1024);
    std::mt19937 random(std::random_device{}());
    // The delay falls between 300 and 1799 ms and differs on every run; the trace records it so
    // that a failure can be repeated.
    int delay_ms = 300 + int(random() % 1500);
    SCOPED_TRACE("killed after " + std::to_string(delay_ms) + " ms");
    {
        Tool tool({"--quiet", _server->url("/list.m3u8"), _jobs.path()}, _logs);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        tool.Signal(SIGKILL);
        EXPECT_EQ(tool.Wait(), 1000 + SIGKILL);
    }
    _server->SetRateLimit(0);
    // The second run reuses the same job folder with no rate limit. It must still finish with
    // items identical to the source, whatever the killed run left half written.
    Tool again({"--quiet", _server->url("/list.m3u8"), _jobs.path()}, _logs);
    EXPECT_EQ(again.Wait(), 0) << again.err();
    ExpectIdenticalFiles();
}

TEST_F(VexaDownloadTest, TerminatedCleanlyThenResumesFromItsBlocks)
{
    ServeHls(12, "320x240");
    _server->SetRateLimit(150 * 1024);
    {
        Tool tool({"--json", "--quiet", _server->url("/list.m3u8"), _jobs.path()}, _logs);
        ASSERT_TRUE(WaitFor([&] { return tool.out().find("\"status\":2") != std::string::npos; }));
        // Some whole blocks on disk (the figure counts nothing else), however
        // slowly a loaded machine got there.
        ASSERT_TRUE(WaitFor([&] {
            std::string out = tool.out();
            size_t at = out.rfind("\"percent\":");
            // "percent": is 10 characters long, so atoi reads the number after the last such key.
            return at != std::string::npos && std::atoi(out.c_str() + at + 10) > 0;
        }));
        tool.Signal(SIGTERM);
        // The tool exits by itself on SIGTERM with status 128 + 15. If the signal had killed it,
        // Wait would report 1000 + 15.
        EXPECT_EQ(tool.Wait(), 128 + SIGTERM);
    }
    _server->SetRateLimit(0);
    // Clearing the log means only the second run's requests are checked below.
    _server->ClearLog();
    Tool again({"--quiet", _server->url("/list.m3u8"), _jobs.path()}, _logs);
    EXPECT_EQ(again.Wait(), 0) << again.err();
    bool resumed = false;
    for (const auto& entry : _server->log()) {
        EXPECT_NE(entry.target, "/list.m3u8");  // the local copy is reused
        // At least one request must ask for a range that starts past byte 0, which shows that
        // blocks from the first run were kept.
        resumed |= !entry.range.empty() && entry.range != "bytes=0-";
    }
    EXPECT_TRUE(resumed);
    ExpectIdenticalFiles();
}

TEST_F(VexaDownloadTest, UsageErrorsUnopenablePlaylistsAndGivingUp)
{
    {
        // With no arguments, the tool exits 1 and prints its usage to stderr.
        Tool tool({}, _logs);
        EXPECT_EQ(tool.Wait(), 1);
        EXPECT_NE(tool.err().find("usage: vexa-download"), std::string::npos);
    }
    {
        Tool tool({"--bogus", "http://127.0.0.1:1/x.m3u8", _jobs.path()}, _logs);
        EXPECT_EQ(tool.Wait(), 1);
    }
    // The segments m0.ts to m2.ts do not exist on the server, so every part of this list fails.
    WriteFileBytes(_media.file("list.m3u8"), "#EXTM3U\n#EXTINF:30,\nm0.ts\n#EXTINF:25,\nm1.ts\n#EXTINF:10,\nm2.ts\n"
                                             "#EXT-X-ENDLIST\n");
    _server = std::make_unique<RangeFileServer>(_media.path());
    {
        Tool tool({"--quiet", _server->url("/nothing.m3u8"), _jobs.path() + "/n"}, _logs);
        EXPECT_EQ(tool.Wait(), 1);
        EXPECT_NE(tool.err().find("cannot open"), std::string::npos) << tool.err();
    }
    {
        // Without --quiet, the progress line with its percent sign reaches stderr next to the
        // failure message. Exit 2 marks a failed download, while exit 1 is used for a playlist
        // that cannot be opened.
        Tool tool({_server->url("/list.m3u8"), _jobs.path() + "/g"}, _logs);
        EXPECT_EQ(tool.Wait(), 2);
        EXPECT_NE(tool.err().find("the download failed"), std::string::npos) << tool.err();
        EXPECT_NE(tool.err().find('%'), std::string::npos);  // the progress line
    }
}

TEST_F(VexaDownloadTest, APartThatIsAPageOrAPlaylistFails)
{
    // A wrong address answered with a web page, or with the playlist itself,
    // is no media part: the download fails rather than keep it.
    WriteFileBytes(_media.file("page.html"), "\n<!DOCTYPE html><html><body>Sign in</body></html>\n");
    WriteFileBytes(_media.file("pages.m3u8"), "#EXTM3U\n#EXTINF:30,\npage.html\n#EXTINF:31,\npage.html?b\n"
                                              "#EXT-X-ENDLIST\n");
    WriteFileBytes(_media.file("lists.m3u8"), "#EXTM3U\n#EXTINF:30,\nlists.m3u8?a\n#EXTINF:31,\nlists.m3u8?b\n"
                                              "#EXT-X-ENDLIST\n");
    _server = std::make_unique<RangeFileServer>(_media.path());
    for (const char* list : {"/pages.m3u8", "/lists.m3u8"}) {
        SCOPED_TRACE(list);
        // Each list gets its own job folder, so the second run cannot pick up items left by the
        // first.
        TempDir jobs;
        Tool tool({"--quiet", _server->url(list), jobs.path()}, _logs);
        EXPECT_EQ(tool.Wait(), 2) << tool.err();
        EXPECT_FALSE(ReadItemFile(jobs.file("0.mav")).header.complete);
    }
}

TEST_F(VexaDownloadTest, InterruptWhileThePlaylistFetchStallsEndsAtOnce)
{
    // The server takes the request and never answers: only the signal can
    // end the fetch (the stall time-out is far longer than this test waits).
    ScriptedReply silent("");
    silent.stall = true;
    ScriptedServer server({silent});
    Tool tool({"--quiet", server.url("/list.m3u8"), _jobs.path()}, _logs);
    // The signal is sent only after the server has the request, so it arrives while the playlist
    // fetch is in progress.
    ASSERT_TRUE(WaitFor([&] { return !server.requests().empty(); }));
    tool.Signal(SIGINT);
    // The wait is capped at 10 s, and a hang shows up as -2. Ending on SIGINT appears as exit
    // status 128 + SIGINT, not as a signal death.
    EXPECT_EQ(tool.WaitAtMost(10), 128 + SIGINT) << tool.err();
    EXPECT_NE(access(_jobs.file("1.m3u8").c_str(), F_OK), 0);
}

TEST_F(VexaDownloadTest, DownloadsAnHttpsPlaylist)
{
    TlsIdentity ca = MakeTestCa("vexa-download test CA");
    // The server certificate is issued by the test CA for the IP address 127.0.0.1.
    TlsIdentity cert = MakeTestServerCertificate(ca, {"IP:127.0.0.1"});
    // Two segments of seeded random bytes, each a multiple of 188 bytes long; different seeds make
    // them differ.
    std::vector<std::string> segments = {RandomBytes(188 * 300, 1), RandomBytes(188 * 200, 2)};
    TlsScriptedServer server(cert, [&](const std::string& request, int) -> ScriptedReply {
        std::string target = RequestTarget(request);
        std::string body;
        if (target == "/list.m3u8")
            body = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts\n#EXTINF:2,\nseg1.ts\n#EXT-X-ENDLIST\n";
        else if (target == "/seg0.ts" || target == "/seg1.ts")
            body = segments[size_t(target[4] - '0')];
        else
            return ScriptedReply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return ScriptedReply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                             body);
    });
    // The test authority stands in for the system's trust store.
    WriteFileBytes(_logs.file("ca.pem"), ca.cert_pem);
    // The child's environment is copied when it is spawned. So the variable is set only around
    // this spawn, and the second run below goes without the CA.
    setenv("SSL_CERT_FILE", _logs.file("ca.pem").c_str(), 1);
    Tool tool({"--quiet", server.url("/list.m3u8"), _jobs.path()}, _logs);
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(tool.Wait(), 0) << tool.err();
    for (size_t i = 0; i < segments.size(); i++)
        EXPECT_TRUE(ReadItemFile(_jobs.file(std::to_string(i) + ".mav")).data == segments[i]) << i;

    // Without the authority the certificate is refused: nothing opens.
    TempDir other;
    Tool refused({"--quiet", server.url("/list.m3u8"), other.path()}, _logs);
    // Exit status 1, the same code a playlist that cannot be opened gives.
    EXPECT_EQ(refused.Wait(), 1);
}

}  // namespace
