// Opens an address in the user's web browser (xdg-open), without waiting.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens http and https addresses only; false for any other scheme and when
// no browser could be started. Any thread.
bool openInBrowser(const std::string& url);

// Replaces the browser launcher (tests); an empty function restores xdg-open.
void setBrowserOpener(std::function<bool(const std::string&)> opener);

}  // namespace platform
