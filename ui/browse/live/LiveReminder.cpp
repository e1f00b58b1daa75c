/*
 * Derives the key a programme's reminder is stored and sent under, and builds the push-service
 * form that subscribes or cancels that reminder.
 */
#include "ui/browse/live/LiveReminder.h"

#include "app/content/Utility.h"
#include "app/services/PushService.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace LiveReminder {

const char* const kAppId = PushService::kAppId;

std::optional<Key> keyOf(const LiveVideo& programme) {
    if (!isEmptyText(programme.stageId)) {
        const std::string& text = *programme.stageId;
        // Ten digits are the most that could still fit an int, and strtoll on them cannot overflow
        // a long long; "2147483648" passes the digit test but fails the INT_MAX check, and "0"
        // fails value > 0, so both fall back to the live cast id.
        bool digits = text.size() <= 10;
        for (char c : text)
            digits = digits && c >= '0' && c <= '9';
        if (digits) {
            errno = 0;
            const long long value = std::strtoll(text.c_str(), nullptr, 10);
            if (errno == 0 && value > 0 && value <= INT_MAX)
                return Key{static_cast<int>(value), text};
        }
    }
    // The fallback key's text is the same number written out, so a livecastId of 57 gives the
    // stage_id "57".
    if (programme.livecastId > 0)
        return Key{programme.livecastId, std::to_string(programme.livecastId)};
    return std::nullopt;
}

FormData form(const LiveVideo& programme, const Key& key, const QDate& day, const std::string& deviceToken,
              bool subscribe) {
    // Without a start time the form says midnight rather than leaving the field out.
    const std::string time =
        programme.startLiveTime ? Utility::stringFromDate(*programme.startLiveTime, "HH:mm:ss") : std::string("00:00:00");
    FormData fields = {{"appid", kAppId},
                       {"token", deviceToken},
                       {"time", time},
                       {"interval", "0"},
                       {"days", day.toString(QStringLiteral("MMdd")).toStdString()},
                       {"type", subscribe ? "1" : "0"},
                       {"stage_id", key.stageId},
                       {"message", subscribe ? "订阅了某节目,确认进入app吗?" : "取消订阅某节目"},
                       {"platform", "apns"}};
    // The message holds "," and "?", a token or id could hold anything.
    for (auto& field : fields)
        field.second = Utility::URLEncodedString(field.second);
    return fields;
}

}  // namespace LiveReminder
