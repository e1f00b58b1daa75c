/*
 * Implements the live screen's date helpers on local `QDate` values. One weekday-name table,
 * indexed from Sunday, serves both `dateText` and `weekdayHead`.
 */
#include "ui/browse/live/LiveCalendar.h"

#include "app/content/Utility.h"

#include <QDateTime>
#include <QTime>

namespace LiveCalendar {

namespace {
// Indexed Sunday 0 to Saturday 6. Qt's Sunday (7) reaches index 0 through `% 7`.
const char* const kWeekdayNames[] = {"日", "一", "二", "三", "四", "五", "六"};
}

// `Qt::LocalTime` gives the date in the device zone.
QDate localDate(int64_t instant) { return QDateTime::fromSecsSinceEpoch(instant, Qt::LocalTime).date(); }

int64_t dayInstant(const QDate& day) { return QDateTime(day, QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch(); }

QDate modifyCurrentCalendar(const QDate& day, bool forward) { return day.addDays(forward ? 1 : -1); }

// For example, a month starting on a Wednesday (`dayOfWeek` 3) gives 3 blank cells, and one
// starting on a Sunday (7) gives 0.
int leadingBlanks(const QDate& day) {
    // Qt numbers Monday 1 … Sunday 7; the grid starts on Sunday.
    return QDate(day.year(), day.month(), 1).dayOfWeek() % 7;
}

QString dateText(const QDate& day) {
    return QStringLiteral("%1月%2日 星期%3")
        .arg(day.month())
        .arg(day.day())
        .arg(QString::fromUtf8(kWeekdayNames[day.dayOfWeek() % 7]));
}

QString clockText(const Date& instant) {
    // An empty `Date` gives the placeholder instead of a time.
    return instant ? QString::fromStdString(Utility::stringFromDate(*instant, "HH:mm")) : QStringLiteral("--:--");
}

// The double modulo keeps negative columns in range: column -1 gives index 6 (Saturday), and
// column 7 wraps to 0 (Sunday).
QString weekdayHead(int column) { return QString::fromUtf8(kWeekdayNames[((column % 7) + 7) % 7]); }

}  // namespace LiveCalendar
