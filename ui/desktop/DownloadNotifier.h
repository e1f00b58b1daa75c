// Tells the user of each download that completes, through the desktop's
// notification service (org.freedesktop.Notifications): the video's title,
// and an action that opens the offline library. It listens to the download
// queue's change notification; a record reported complete is told once per
// run. Without a connected bus, or without the service, nothing is shown
// and nothing waits. GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class DownloadNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kActionKey = "default";

    // `openOffline` runs when the user picks the notification's action.
    DownloadNotifier(QDBusConnection bus, std::function<void()> openOffline, QObject* parent = nullptr);
    ~DownloadNotifier() override;

    // Shows the notification for a finished download (also what the queue's
    // notification leads to).
    void downloadFinished(int id, const QString& title);

private slots:
    void actionInvoked(uint notificationId, const QString& action);
    void notificationClosed(uint notificationId, uint reason);

private:
    QDBusConnection _bus;
    std::function<void()> _openOffline;
    QSet<int> _told;           // download ids told this run
    QSet<uint> _shown;         // notification ids the service gave us, still open
};
