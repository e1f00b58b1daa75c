// Runs tools/demo-service for one test: on a free port, with a data folder of
// its own, sharing the generated media with every other test of the build
// (the first start generates them, later starts reuse them).
//
//   DemoService service;
//   ASSERT_TRUE(service.Start());
//   std::string list = service.Url("/media/demo.m3u8");
//
// Fault switches, kept records and the request log are reached through the
// service's /control/ addresses (see tools/demo-service/ControlRoutes.cpp).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class TempDir;

class DemoService {
public:
    DemoService();
    ~DemoService(); // stops the service
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    // Starts the service and waits until it accepts connections (the first
    // start of a build also waits for the media, a few seconds). `dataDir`
    // empty: a fresh temporary folder, removed with this object; otherwise
    // that folder, which keeps what the service received across restarts.
    // `mediaDir` empty: the build's shared media folder. `extraArgs` go to
    // the service's command line as they are (for instance {"--now", T}).
    // False when the binary is missing or the service does not come up.
    bool Start(const std::string& dataDir = "", const std::string& mediaDir = "",
               const std::vector<std::string>& extraArgs = {});
    // Stops the service (SIGTERM, then SIGKILL after 5 s); no-op when stopped.
    // Should this process die first (a crash, SIGKILL), the service stops by
    // itself: it watches a pipe whose other end only this process holds.
    void Stop();

    bool running() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    int port() const { return _port; }
    const std::string& dataDir() const { return _dataDir; }
    // "http://127.0.0.1:PORT" followed by `pathAndQuery`.
    std::string Url(const std::string& pathAndQuery = "") const;

    static std::string BinaryPath();
    static std::string SharedMediaDir();

private:
    std::unique_ptr<TempDir> _temp;
    std::string _dataDir;
    pid_t _pid = -1;
    int _port = 0;
    // The write end of the service's parent pipe: held only here, so the
    // service sees end of file and stops when this process dies.
    int _lifeline = -1;
};
