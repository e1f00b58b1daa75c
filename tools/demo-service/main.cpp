// vexa-demo-service: serves, on one loopback port, every remote service the
// application talks to, from the sample catalogue and generated media.
//
//   vexa-demo-service --port P --data DIR [--media DIR] [--catalogue DIR]
//                     [--port-file FILE] [--now TIME] [--parent-pipe FD] [--quiet]
//
// --port 0 picks a free port; --port-file receives the port once the service
// accepts connections (written whole, through a rename). Media are generated
// into DIR/media (or --media) on the first start and reused afterwards.
// Requests are logged to standard error unless --quiet. --now sets the
// service's clock ("yyyy-MM-dd HH:mm[:ss]" in the local zone, or "@SECONDS"
// since 1970), which then runs on from there: today's lists, the programme
// on air and the live windows follow it, so a client can be tried on any day.
// --parent-pipe: the service stops when this inherited descriptor reaches end
// of file (the starter is gone; see ParentWatch.h).
//
// Design: the HTTP library runs the connections on its worker pool; the main
// thread sits in listen(). SIGINT and SIGTERM are taken by a signal thread,
// which ends every stalled transfer and stops the server; main then joins it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tools/demo-service/ParentWatch.h"
#include "tools/demo-service/ServiceContext.h"

namespace {

// Connections served at once: stalled or throttled transfers each hold one.
const size_t WORKER_THREADS = 32;
// Largest request body taken (a picture post is the largest expected).
const size_t MAX_BODY_BYTES = 16 * 1024 * 1024;

void usage() {
    fprintf(stderr,
            "usage: vexa-demo-service --port P --data DIR [--media DIR] [--catalogue DIR] [--port-file FILE]\n"
            "                         [--now TIME] [--parent-pipe FD] [--quiet]\n");
}

bool writePortFile(const std::string& file, int port) {
    const std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << port << "\n";
        if (!out)
            return false;
    }
    return rename(tmp.c_str(), file.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int port = -1;
    std::string data, media, catalogue = VEXA_DEMO_CATALOGUE_DIR, portFile;
    bool quiet = false;
    int parentPipe = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            port = std::atoi(value().c_str());
        else if (a == "--data")
            data = value();
        else if (a == "--media")
            media = value();
        else if (a == "--catalogue")
            catalogue = value();
        else if (a == "--port-file")
            portFile = value();
        else if (a == "--now") {
            long long instant = 0;
            if (!parse_now(value(), &instant)) {
                usage();
                return 2;
            }
            set_now_seconds(instant);
        } else if (a == "--parent-pipe")
            parentPipe = std::atoi(value().c_str());
        else if (a == "--quiet")
            quiet = true;
        else {
            usage();
            return 2;
        }
    }
    if (port < 0 || port > 65535 || data.empty()) {
        usage();
        return 2;
    }
    if (media.empty())
        media = data + "/media";

    // Before any thread exists, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // After the mask: its SIGTERM must reach the signal thread below.
    ParentWatch parentWatch;
    if (parentPipe >= 0 && !parentWatch.start(parentPipe)) {
        fprintf(stderr, "vexa-demo-service: cannot watch descriptor %d\n", parentPipe);
        return 2;
    }

    ServiceContext ctx;
    std::string error;
    if (!ctx.catalogue.load(catalogue, &error) || !ctx.records.open(data, &error) || !ctx.media.prepare(media, &error)) {
        fprintf(stderr, "vexa-demo-service: %s\n", error.c_str());
        return 1;
    }

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
    server.set_payload_max_length(MAX_BODY_BYTES);
    server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response&) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [k, v] : req.headers)
            headers[k] = v;
        ctx.records.logRequest({{"method", req.method}, {"path", req.path}, {"target", req.target}, {"headers", headers}});
        // The library splits a query parameter at every "=", which loses
        // values such as the search query's "x_where:type==2"; read the query
        // again, splitting each pair at its first "=".
        auto& own = const_cast<httplib::Request&>(req);
        size_t q = req.target.find('?');
        own.params = parse_form(q == std::string::npos ? std::string() : req.target.substr(q + 1));
        delivery_take_encoding(own);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    if (!quiet) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.target.c_str(), res.status);
        });
    }
    addControlRoutes(server, ctx);
    addContentRoutes(server, ctx);
    addMediaRoutes(server, ctx);
    addLiveRoutes(server, ctx);
    addPostRoutes(server, ctx);
    addMicroblogRoutes(server, ctx);

    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        fprintf(stderr, "vexa-demo-service: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    ctx.port = port;

    std::atomic<bool> listenDone{false};
    std::thread signals([&server, &stopSignals, &listenDone] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        delivery_shutdown();
        // A signal may come between bind and listen; stop() only ends a
        // server that is running, so wait for it to be.
        for (int i = 0; i < 200 && !server.is_running() && !listenDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
    });
    if (!portFile.empty() && !writePortFile(portFile, port)) {
        fprintf(stderr, "vexa-demo-service: cannot write %s\n", portFile.c_str());
        kill(getpid(), SIGTERM);
        signals.join();
        return 1;
    }
    fprintf(stderr, "vexa-demo-service: listening on http://127.0.0.1:%d (data %s)\n", port, data.c_str());
    bool ok = server.listen_after_bind();
    listenDone = true;
    // Wakes the signal thread when the server ended on its own.
    kill(getpid(), SIGTERM);
    signals.join();
    fprintf(stderr, "vexa-demo-service: stopped\n");
    return ok ? 0 : 1;
}
