// What a programme reminder is made of: the key its LiveState row and the
// push service know it by, and the form that subscribes or cancels it. No
// widgets; the live screen sends the form and keeps the row.
#pragma once

#include "app/content/Video.h"
#include "app/content/WebRequest.h"

#include <QDate>

#include <optional>
#include <string>

namespace LiveReminder {

// The push service's fixed id of this application (the one the start-up
// registration sends).
extern const char* const kAppId;
constexpr int kContext = 2002;
constexpr int kDataType = 31;

struct Key {
    int id = 0;            // the LiveState row's id
    std::string stageId;   // the form's "stage_id"
};

// The stage id when it is a whole positive number, else the live cast id;
// none when the programme has neither, so that programmes without an id of
// their own never share one reminder.
std::optional<Key> keyOf(const LiveVideo& programme);

// The form (values percent-encoded) for a subscription (subscribe true) or a
// cancellation of the programme on `day`. The time is the start's local time
// of day on the 24-hour clock.
FormData form(const LiveVideo& programme, const Key& key, const QDate& day, const std::string& deviceToken,
              bool subscribe);

}  // namespace LiveReminder
