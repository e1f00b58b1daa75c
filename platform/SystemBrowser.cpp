#include "platform/SystemBrowser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <mutex>

extern char** environ;

namespace platform {
namespace {

std::mutex g_lock;
std::function<bool(const std::string&)> g_opener;  // guarded by g_lock

// A short-lived shell starts xdg-open in the background and exits at once, so
// the browser is never our child and nothing is left to reap. The address is
// passed as an argument, never as shell text.
bool spawnXdgOpen(const std::string& url) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>("xdg-open \"$1\" >/dev/null 2>&1 &"), const_cast<char*>("sh"),
                    const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Only web pages go to the browser: addresses come from servers, and another
// scheme (file:, a custom handler, an option-looking text) would hand the
// desktop's handlers something the user never chose to open.
bool isWebAddress(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || url.compare(colon, 3, "://") != 0)
        return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

}  // namespace

bool openInBrowser(const std::string& url) {
    if (!isWebAddress(url))
        return false;
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        opener = g_opener;
    }
    return opener ? opener(url) : spawnXdgOpen(url);
}

void setBrowserOpener(std::function<bool(const std::string&)> opener) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_opener = std::move(opener);
}

}  // namespace platform
