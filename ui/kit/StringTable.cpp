/*
 * Loads the localized texts from a JSON object in the resources on the first call, then keeps them
 * for the life of the process and answers every lookup from that object.
 */
#include "ui/kit/StringTable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace StringTable {

QString localizedString(const QString& key, const QString& fallback) {
    // The function-local static is built exactly once. An unreadable file or text that is not a
    // JSON object leaves the table empty, so every lookup then returns its fallback.
    static const QJsonObject table = [] {
        QFile file(QStringLiteral(":/strings/Localizable.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    auto it = table.find(key);
    return it == table.end() || !it->isString() ? fallback : it->toString();
}

}  // namespace StringTable
