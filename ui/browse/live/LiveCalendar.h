// The calendar arithmetic of the live screen, in local dates. A chosen day
// is a QDate of the device's calendar: stepping a day never passes through
// a time of day or another zone, so every zone steps exactly one day and a
// month's first weekday is the local one. No widgets.
#pragma once

#include "app/content/Values.h"

#include <QDate>
#include <QString>

#include <cstdint>

namespace LiveCalendar {

// The local date of an instant (seconds since 1970) in the device zone.
QDate localDate(int64_t instant);
// The instant the requests name a day by: its local noon, which lies on the
// same date in the device zone whatever daylight saving does that night.
int64_t dayInstant(const QDate& day);

// One day forward or back; a month's last day passes to the first of the
// next, 31 December to 1 January, and back again.
QDate modifyCurrentCalendar(const QDate& day, bool forward);

// Empty cells before the first of the day's month in a week that starts on
// Sunday (0 when the month starts on a Sunday).
int leadingBlanks(const QDate& day);

// "M月d日 星期E": the month, the day and the weekday's name (星期日 … 星期六).
QString dateText(const QDate& day);
// The weekday heads of the grid, Sunday first.
QString weekdayHead(int column);
// A programme time as the rows and the day's highlight show it: local "HH:mm",
// "--:--" when the service gave none.
QString clockText(const Date& instant);

}  // namespace LiveCalendar
