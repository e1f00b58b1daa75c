// A cpp-httplib server on 127.0.0.1 and a port the system picks, for tests
// that answer requests with routes of their own:
//
//   RouteServer server;
//   server.routes().Get("/a", [](const httplib::Request&, httplib::Response& res) { ... });
//   ASSERT_TRUE(server.start());
//   Fetch(server.base() + "/a");
//
// Routes are added before start(). stop() ends the listener and waits for
// the handlers still running; the destructor calls it, so a handler that
// waits on the test must be released before the server goes away.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class RouteServer {
public:
    RouteServer();
    ~RouteServer();
    RouteServer(const RouteServer&) = delete;
    RouteServer& operator=(const RouteServer&) = delete;

    httplib::Server& routes() { return *_server; }

    // Binds a free port and waits (a bounded time) until the listener runs.
    // False, with a test failure saying why, when either does not happen.
    bool start();
    // Ends the listener and joins its thread; harmless when not started or
    // already stopped.
    void stop();

    int port() const { return _port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }

private:
    // On the heap so that a listener that never answers stop() can be let go
    // with its server, instead of hanging the test in join().
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    std::atomic<bool> _ended{false};
    int _port = 0;
};
