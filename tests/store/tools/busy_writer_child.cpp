// A small application for the store's quit tests: installs QuitSignals the
// way the desktop application does, makes a few writes on its main thread
// (put off while another process holds the database) and then holds its
// main thread up for a minute.
//
//   busy_writer_child DATABASE
//
// Prints "written" after the writes and "last chance" when a forced end
// runs that step.
#include "app/store/DatabaseHelper.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <string>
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
    if (argc != 2)
        return 2;
    const std::string path = argv[1];
    platform::QuitSignals::Options options;
    options.quit = [&app] { app.quit(); };
    options.lastChance = [] {
        DatabaseHelper::finishPendingWrites(1);
        say("last chance\n");
    };
    options.graceSeconds = 1;
    platform::QuitSignals quitSignals(std::move(options));
    QTimer::singleShot(0, &app, [path] {
        DatabaseHelper db(path);
        Video video;
        video.videoId = 21;
        video.title = "played while held";
        db.insertVideo(video, 2);
        db.updateVideo(21, 900);
        db.updataSetting("autoFullScreen", 1);
        say("written\n");
        std::this_thread::sleep_for(std::chrono::seconds(60));  // the main thread does not answer
    });
    return app.exec();
}
