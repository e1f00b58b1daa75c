/*
 * Appends usage events as lines to analytics.log in the data folder. Each public call builds its
 * event text and passes it to append. append prefixes a UTC stamp in YYYY-MM-DDTHH:MM:SSZ form and
 * writes the whole line with one append-mode write, under one process-wide mutex.
 */
#include "app/services/Analytics.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace Analytics {

namespace {

std::mutex g_lock;

void append(const std::string& event) {
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = std::string(stamp) + " " + event + "\n";
    // The stamp is taken before the lock, so lines from racing threads can land a little out of
    // time order.
    std::lock_guard<std::mutex> hold(g_lock);
    const std::string path = logPath();
    platform::createFolder(path.substr(0, path.rfind('/')));
    // Owner only: the log says which pages were seen.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, line.data(), line.size());
        (void)ignored;
        ::close(fd);
    }
}

}  // namespace

std::string logPath() { return platform::dataFolder() + "/analytics.log"; }

void startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId) {
    append("start key=" + appKey + " policy=" + std::to_string(reportPolicy) + " channel=" + channelId);
}

void beginLogPageView(const std::string& page) { append("page_begin " + page); }
void endLogPageView(const std::string& page) { append("page_end " + page); }

}  // namespace Analytics
