/*
 * Turns each completed download into one desktop notification and routes the notification's action
 * back to the application. The constructor subscribes to the download queue's change notification,
 * which feeds downloadFinished; that sends an asynchronous Notify call and stores the id the
 * service replies with in _shown. The service's ActionInvoked and NotificationClosed signals are
 * matched against _shown, so only ids this object was given can run _openOffline, and closed ones
 * are forgotten. The destructor undoes the subscription and the bus connections in the same form
 * they were made.
 */
#include "ui/desktop/DownloadNotifier.h"

#include "app/content/Notifications.h"
#include "app/download/Downloading.h"
#include "platform/NotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {

const char* const INTERFACE = "org.freedesktop.Notifications";
constexpr int TIMEOUT_DEFAULT = -1;  // the service's own

}  // namespace

DownloadNotifier::DownloadNotifier(QDBusConnection bus, std::function<void()> openOffline, QObject* parent)
    : QObject(parent), _bus(std::move(bus)), _openOffline(std::move(openOffline))
{
    // Subscribed whether or not the bus is connected; downloadFinished makes the bus check, so
    // without a bus the records are dropped there.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kDownloadingChanged, [this](const platform::Notification& note) {
            const DownloadingPtr* record =
                Notifications::payloadOf<DownloadingPtr>(note, Notifications::kDownloadingChangedKey);
            // Both the payload pointer and the record it holds may be null; only a record whose
            // status is complete goes on.
            if (record && *record && (*record)->status == DownloadStatusComplete)
                downloadFinished((*record)->id, QString::fromStdString((*record)->name));
        });
    if (!_bus.isConnected())
        return;
    // An empty service name takes the signal from whichever connection sends it on this path and
    // interface, since the server's unique name is not known here.
    _bus.connect(QString(), QString::fromLatin1(kPath), INTERFACE, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    _bus.connect(QString(), QString::fromLatin1(kPath), INTERFACE, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

DownloadNotifier::~DownloadNotifier()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (!_bus.isConnected())
        return;
    _bus.disconnect(QString(), QString::fromLatin1(kPath), INTERFACE, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
    _bus.disconnect(QString(), QString::fromLatin1(kPath), INTERFACE, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
}

void DownloadNotifier::downloadFinished(int id, const QString& title)
{
    // The id goes into _told before the call is sent, so a record reported complete again is
    // skipped even if this first call fails.
    if (!_bus.isConnected() || _told.contains(id))
        return;
    _told.insert(id);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       INTERFACE, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vexavideo"));
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    // Notify's arguments in order: application name, replaced id 0 for a new notification, icon,
    // summary, body (the title, or a fixed text when the title is empty), action key and label
    // pairs, hints, timeout.
    call << QStringLiteral("VexaVideo HD") << uint(0) << QStringLiteral("vexavideo") << QStringLiteral("下载完成")
         << (title.isEmpty() ? QStringLiteral("一个视频已下载完成") : title)
         << QStringList{QString::fromLatin1(kActionKey), QStringLiteral("查看离线视频")} << hints << TIMEOUT_DEFAULT;
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        // No service on the bus: the user is simply not told.
        if (!reply.isError())
            _shown.insert(reply.value());
    });
}

void DownloadNotifier::actionInvoked(uint notificationId, const QString& action)
{
    // Other programs' notifications come by on the same signal.
    if (!_shown.contains(notificationId) || action != QLatin1String(kActionKey))
        return;
    if (_openOffline)
        _openOffline();
}

void DownloadNotifier::notificationClosed(uint notificationId, uint)
{
    _shown.remove(notificationId);
}
