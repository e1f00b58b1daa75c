// Usage analytics kept on this machine: the start of the application and the
// pages a user opens, appended as lines to analytics.log in the data folder.
// Any thread; each event is one line written whole.
#pragma once

#include <string>

namespace Analytics {

constexpr const char* kAppKey = "5f2a9c7e41b3d8062e7f19ac";

// The log file: the data folder (the parent of Documents) / "analytics.log".
std::string logPath();
// "start key=K policy=P channel=C".
void startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId);
// "page_begin NAME" / "page_end NAME".
void beginLogPageView(const std::string& page);
void endLogPageView(const std::string& page);

}  // namespace Analytics
