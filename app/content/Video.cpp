// Operations the video records carry themselves.
#include "content/Video.h"

#include "content/Utility.h"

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

Text Video::cleanHtml(const Text& input) {
    if (!input)
        return std::nullopt;
    std::string text = *input;
    auto replaceAll = [&text](const std::string& from, const std::string& to) {
        size_t pos = 0;
        while ((pos = text.find(from, pos)) != std::string::npos) {
            text.replace(pos, from.size(), to);
            pos += to.size();
        }
    };
    replaceAll("&amp;", "&");
    replaceAll("&nbsp;", " ");
    replaceAll("&quot;", "\"");
    // Each pass removes one marked span, so the loop ends within the text's length.
    for (;;) {
        size_t open = text.find('<');
        size_t openLength = 1;
        if (open == std::string::npos) {
            open = text.find("&lt;");
            openLength = 4;
        }
        size_t close = text.find('>');
        size_t closeLength = 1;
        if (close == std::string::npos) {
            close = text.find("&gt;");
            closeLength = 4;
        }
        if (open == std::string::npos || close == std::string::npos || open >= close)
            break;
        (void)openLength;
        text.erase(open, close + closeLength - open);
    }
    return text;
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
