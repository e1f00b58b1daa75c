// A small application for the quit-signal tests: a Qt event loop with
// QuitSignals installed, whose main thread either answers or is held up.
//
//   quit_signals_child idle|busy
//
// Prints "ready" once its loop runs (and, busy, before it holds the main
// thread for a minute), "last chance" when a forced end runs that step, and
// "orderly" when the event loop ended normally.
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

void say(const char* line) {
    ssize_t written = write(1, line, std::strlen(line));
    (void)written;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool busy = argc > 1 && std::strcmp(argv[1], "busy") == 0;
    platform::QuitSignals::Options options;
    options.quit = [&app] { app.quit(); };
    options.lastChance = [] { say("last chance\n"); };
    options.graceSeconds = 1;
    platform::QuitSignals quitSignals(std::move(options));
    QTimer::singleShot(0, &app, [busy] {
        say("ready\n");
        if (busy)
            std::this_thread::sleep_for(std::chrono::seconds(60));  // the main thread does not answer
    });
    int status = app.exec();
    say("orderly\n");
    return status;
}
