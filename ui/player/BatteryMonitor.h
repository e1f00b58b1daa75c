// The battery as the overlay shows it: read from the kernel's power-supply
// folder (/sys/class/power_supply), the first supply of type "Battery"; none
// on most desktops, and the indicator then stays hidden. The folder gives no
// change notices, so the monitor reads it again every 30 s while started
// (while the overlay is on screen). GUI thread only; the reads are a few
// small sysfs files.
#pragma once

#include <QObject>
#include <QString>

class QTimer;

class BatteryMonitor : public QObject {
    Q_OBJECT
public:
    struct State {
        bool present = false;
        int level = 0;          // percent, 0 to 100
        bool charging = false;  // charging, or full on the mains
    };
    static constexpr int kRefreshMs = 30000;

    explicit BatteryMonitor(QObject* parent = nullptr,
                            QString folder = QStringLiteral("/sys/class/power_supply"));

    // Reads the folder now.
    State read() const;
    // The picture for `state`: "power_recharge" while charging, else by level
    // "power_full" (90 and above), "power_8per" (above 64), "power_half"
    // (above 34), "power_empty" (below 5), "power_low"; empty without a battery.
    static QString iconName(const State& state);

    // Reads at once and then every kRefreshMs until stop(); `changed`
    // follows every read that differs from the last one.
    void start();
    void stop();
    State state() const { return _state; }

signals:
    void changed(const BatteryMonitor::State& state);

private:
    void refresh();

    QString _folder;
    QTimer* _timer;
    State _state;
    bool _known = false;
};
