/*
 * Reads the battery state from a power-supply folder and reports changes. read() scans the supply
 * subfolders in name order and takes the first one that is a battery, is present and gives a
 * numeric capacity. refresh() compares each read with the last one kept in _state and emits
 * changed only on a difference, so the first refresh after construction always emits because
 * _known is still false. start() and stop() drive refresh() from the timer, and iconName maps a
 * state to a picture name without touching the folder.
 */
#include "ui/player/BatteryMonitor.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

QString readLine(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file yields an empty string, which the callers' comparisons and
    // toInt then reject like any wrong value.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A sysfs value is one short line; more is not a value.
    return QString::fromLatin1(file.read(64)).trimmed();
}

}  // namespace

BatteryMonitor::BatteryMonitor(QObject* parent, QString folder)
    : QObject(parent), _folder(std::move(folder)), _timer(new QTimer(this))
{
    _timer->setInterval(kRefreshMs);
    connect(_timer, &QTimer::timeout, this, &BatteryMonitor::refresh);
}

BatteryMonitor::State BatteryMonitor::read() const
{
    State state;
    // Sorted by name, so with two batteries the first by name wins, e.g. BAT0 before BAT1; an
    // absent folder gives an empty list and a state with present false.
    const QStringList supplies = QDir(_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : supplies) {
        const QString base = _folder + QLatin1Char('/') + name + QLatin1Char('/');
        if (readLine(base + QStringLiteral("type")).compare(QLatin1String("Battery"), Qt::CaseInsensitive) != 0)
            continue;
        // A battery bay without a battery says so where it can.
        if (readLine(base + QStringLiteral("present")) == QLatin1String("0"))
            continue;
        bool ok = false;
        const int capacity = readLine(base + QStringLiteral("capacity")).toInt(&ok);
        // A missing or non-numeric capacity skips this supply rather than reporting level 0; the
        // loop goes on to the next one.
        if (!ok)
            continue;
        const QString status = readLine(base + QStringLiteral("status"));
        state.present = true;
        // A reading outside 0 to 100, e.g. 104, shows as 100.
        state.level = std::clamp(capacity, 0, 100);
        // "Full" counts as charging, so a full battery shows the recharge picture.
        state.charging = status.compare(QLatin1String("Charging"), Qt::CaseInsensitive) == 0 ||
                         status.compare(QLatin1String("Full"), Qt::CaseInsensitive) == 0;
        // Only the first battery that passed every check counts.
        break;
    }
    return state;
}

// Checked in this order: 90 is full, 65 is "power_8per", 64 and 35 are half, 34 and 5 are low, 4
// is empty.
QString BatteryMonitor::iconName(const State& state)
{
    if (!state.present)
        return QString();
    if (state.charging)
        return QStringLiteral("power_recharge");
    if (state.level >= 90)
        return QStringLiteral("power_full");
    if (state.level > 64)
        return QStringLiteral("power_8per");
    if (state.level > 34)
        return QStringLiteral("power_half");
    if (state.level < 5)
        return QStringLiteral("power_empty");
    return QStringLiteral("power_low");
}

void BatteryMonitor::start()
{
    // Reads at once so the first changed signal does not wait a whole interval.
    refresh();
    _timer->start();
}

void BatteryMonitor::stop()
{
    _timer->stop();
}

void BatteryMonitor::refresh()
{
    const State now = read();
    // Compared field by field, as State has no equality operator.
    const bool same = _known && now.present == _state.present && now.level == _state.level &&
                      now.charging == _state.charging;
    _state = now;
    _known = true;
    if (!same)
        emit changed(now);
}
