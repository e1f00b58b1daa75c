// Starting and stopping the demo service for tests (see demo_service.h).
#include "tests/support/demo_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {
// Generous: the first start of a build generates the media on a busy machine.
const int START_TIMEOUT_MS = 180000;
const int STOP_TIMEOUT_MS = 5000;
// Where the service finds the read end of its parent pipe (above the
// standard three; the spawn's dup2 puts it there).
const int SERVICE_PIPE_FD = 3;
} // namespace

DemoService::DemoService() = default;

DemoService::~DemoService() {
    Stop();
}

std::string DemoService::BinaryPath() {
    return std::string(VEXA_BINARY_DIR) + "/tools/demo-service/vexa-demo-service";
}

std::string DemoService::SharedMediaDir() {
    return std::string(VEXA_BINARY_DIR) + "/tests/demo-media";
}

std::string DemoService::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(_port) + pathAndQuery;
}

bool DemoService::Start(const std::string& dataDir, const std::string& mediaDir,
                        const std::vector<std::string>& extraArgs) {
    Stop();
    if (dataDir.empty()) {
        _temp = std::make_unique<TempDir>();
        _dataDir = _temp->path();
    } else {
        _dataDir = dataDir;
    }
    const std::string portFile = _dataDir + "/port";
    unlink(portFile.c_str());
    // Both ends close-on-exec, so no other child of this process holds the
    // write end; the service gets its own copy of the read end at a fixed
    // number (dup2 clears close-on-exec on the copy).
    int lifeline[2];
    if (pipe2(lifeline, O_CLOEXEC) != 0) {
        fprintf(stderr, "DemoService: cannot make the parent pipe\n");
        return false;
    }
    const int childEnd = lifeline[0] == SERVICE_PIPE_FD ? SERVICE_PIPE_FD + 1 : SERVICE_PIPE_FD;
    std::vector<std::string> args = {BinaryPath(), "--port",      "0",      "--data", _dataDir,
                                     "--media",    mediaDir.empty() ? SharedMediaDir() : mediaDir, "--port-file", portFile,
                                     "--parent-pipe", std::to_string(childEnd), "--quiet"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lifeline[0], childEnd);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(lifeline[0]);
    if (spawned != 0) {
        close(lifeline[1]);
        fprintf(stderr, "DemoService: cannot start %s\n", argv[0]);
        return false;
    }
    _lifeline = lifeline[1];
    _pid = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            fprintf(stderr, "DemoService: the service exited during start (status %d)\n", status);
            _pid = -1;
            close(_lifeline);
            _lifeline = -1;
            return false;
        }
        std::ifstream in(portFile);
        int port = 0;
        if (in >> port && port > 0) {
            _port = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fprintf(stderr, "DemoService: the service did not come up\n");
    Stop();
    return false;
}

void DemoService::Stop() {
    if (_pid <= 0)
        return;
    kill(_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_TIMEOUT_MS);
    int status = 0;
    while (waitpid(_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _pid = -1;
    _port = 0;
    close(_lifeline);
    _lifeline = -1;
}
