// The application's localized texts (network and player alerts) by key,
// read once from the string table in the resources.
#pragma once

#include <QString>

namespace StringTable {

// The text of the key; `fallback` when the table has none.
QString localizedString(const QString& key, const QString& fallback = QString());

}  // namespace StringTable
