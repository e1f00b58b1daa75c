// Operations the video records carry themselves.
#include "app/content/Video.h"

#include "app/content/Utility.h"

#include <algorithm>
#include <ctime>
#include <cstdio>

Text Video::getPubTimeString() const {
    if (!pubTime)
        return std::nullopt;
    return Utility::stringFromDate(*pubTime, "yyyy-MM-dd HH:mm");
}

std::string Video::getDurationString(int seconds) {
    if (seconds <= 0)
        return "00:00:00";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buffer;
}

bool Video::isProgram() const {
    switch (channelType) {
    case 3:
    case 4:
    case 5:
    case 13:
    case 25: return true;
    default: return isManualProgram();
    }
}

bool Video::isManual() const { return channelType == 24; }

bool Video::isManualProgram() const { return channelType == 24 && !isEmptyText(videoInfoUrl) && !isEmptyText(playUrl); }

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size())
        out.append(text, at, found - at).append(to);
    out.append(text, at, std::string::npos);
    text.swap(out);
}

// Removes marked spans as "repeatedly cut from the first opening marker
// through the first closing marker, while the opening one comes first" does,
// in one pass. The kept text grows in `out`; the rest is read from `text` at
// `next`. Nothing kept contains either marker, except one that a cut may
// form across the join of the kept text and the rest, which is checked on
// every step. Returns false when a marker kind has run out, so the caller
// switches to the other marker (cutting never creates '<' or '>').
bool cutMarkedSpans(std::string& text, const std::string& open, const std::string& close, bool openIsChar,
                    bool closeIsChar) {
    std::string out;
    out.reserve(text.size());
    size_t next = 0;
    // An occurrence of `marker` that starts in the last characters of `out`
    // and ends in the rest; its index in `out`, or npos.
    auto acrossJoin = [&](const std::string& marker) -> size_t {
        if (marker.size() < 2 || out.empty())
            return std::string::npos;
        size_t keep = std::min(out.size(), marker.size() - 1);
        std::string window = out.substr(out.size() - keep) + text.substr(next, marker.size() - 1);
        size_t found = window.find(marker);
        return found < keep ? out.size() - keep + found : std::string::npos;
    };
    bool finished = true;
    for (;;) {
        size_t openInOut = acrossJoin(open);
        size_t openAt = openInOut == std::string::npos ? text.find(open, next) : std::string::npos;
        if (openInOut == std::string::npos && openAt == std::string::npos) {
            finished = !openIsChar;
            break;
        }
        size_t closeInOut = acrossJoin(close);
        size_t closeAt = closeInOut == std::string::npos ? text.find(close, next) : std::string::npos;
        if (closeInOut == std::string::npos && closeAt == std::string::npos) {
            finished = !closeIsChar;
            break;
        }
        // A closing marker across the join comes before every opening one.
        if (closeInOut != std::string::npos || (openInOut == std::string::npos && openAt >= closeAt))
            break;
        if (openInOut == std::string::npos)
            out.append(text, next, openAt - next);
        else
            out.resize(openInOut);
        next = closeAt + close.size();
    }
    out.append(text, next, std::string::npos);
    text.swap(out);
    return finished;
}

}  // namespace

Text Video::cleanHtml(const Text& input) {
    if (!input)
        return std::nullopt;
    std::string text = *input;
    replaceAll(text, "&amp;", "&");
    replaceAll(text, "&nbsp;", " ");
    replaceAll(text, "&quot;", "\"");
    // The markers are '<' and '>' while the text holds them, "&lt;" and
    // "&gt;" once it holds none; at most two switches, each one pass.
    for (;;) {
        bool openIsChar = text.find('<') != std::string::npos;
        bool closeIsChar = text.find('>') != std::string::npos;
        if (cutMarkedSpans(text, openIsChar ? "<" : "&lt;", closeIsChar ? ">" : "&gt;", openIsChar, closeIsChar))
            return text;
    }
}

Text Video::convertType(const Text& input) {
    static const char* const kNames[] = {"剧情", "喜剧", "爱情", "动作", "惊悚", "犯罪", "恐怖", "冒险", "家庭",
                                         "伦理", "动画", "悬疑", "短片", "战争", "歌舞", "传记", "历史", "古装",
                                         "运动", "武侠", "儿童", "青春", "纪实", "科幻魔幻", "黑色幽默"};
    if (isEmptyText(input))
        return std::nullopt;
    std::string out;
    size_t start = 0;
    const std::string& text = *input;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int n = Utility::intValue(piece);
        if (n >= 1 && n <= 25) {
            if (!out.empty())
                out += ' ';
            out += kNames[n - 1];
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

int LiveVideo::getState(int64_t date, int64_t now) const {
    if (now < 0)
        now = static_cast<int64_t>(std::time(nullptr));
    std::string day = Utility::stringFromDate(date, "yyyy-MM-dd");
    if (!startLiveTime || Utility::stringFromDate(*startLiveTime, "yyyy-MM-dd") != day)
        return 3;
    if (now < *startLiveTime)
        return 2;
    if (endLiveTime && now > *endLiveTime)
        return 1;
    return 0;
}

void LiveVideo::updateLiveStats(int64_t now) {
    if (endLiveTime && now > *endLiveTime)
        liveStats = 1;
    else if (startLiveTime && now < *startLiveTime)
        liveStats = 2;
    else
        liveStats = 0;
    endTime = endLiveTime;
}
