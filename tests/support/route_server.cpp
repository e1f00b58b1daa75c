#include "tests/support/route_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Far beyond what a listener thread needs to begin even on a loaded machine.
constexpr std::chrono::seconds kListenWait(10);

}  // namespace

RouteServer::RouteServer() : _server(std::make_unique<httplib::Server>()) {}

RouteServer::~RouteServer() { stop(); }

bool RouteServer::start()
{
    if (_thread.joinable())
        return true;
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) {
        ADD_FAILURE() << "RouteServer: no free port on 127.0.0.1";
        _port = 0;
        return false;
    }
    _ended = false;
    _thread = std::thread([this] {
        _server->listen_after_bind();
        _ended = true;
    });
    // httplib's stop() is ignored until the listener runs, so a test must
    // not go on (and later stop) before it does.
    const auto deadline = std::chrono::steady_clock::now() + kListenWait;
    while (!_server->is_running() && !_ended) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "RouteServer: the listener on port " << _port << " did not start within "
                          << kListenWait.count() << " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (_ended) {
        ADD_FAILURE() << "RouteServer: the listener on port " << _port << " ended at once";
        return false;
    }
    return true;
}

void RouteServer::stop()
{
    if (!_thread.joinable())
        return;
    // A listener that start() gave up on may still begin: wait for it (again
    // bounded) so that stop() reaches it.
    const auto deadline = std::chrono::steady_clock::now() + kListenWait;
    while (!_server->is_running() && !_ended) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Joining would wait for ever and destroying the server under a
            // live thread is worse: leave both to the process.
            ADD_FAILURE() << "RouteServer: the listener on port " << _port << " never ran; left behind";
            _thread.detach();
            (void)_server.release();  // NOLINT: deliberately leaked, the detached thread still uses it
            _server = std::make_unique<httplib::Server>();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    _server->stop();
    _thread.join();
}
