// The persistent configuration the endpoint catalogue reads and upgrades.
// The store layer provides the database-backed implementation and installs
// it with Setting::setConfigStore at start-up; the catalogue never reaches
// the database by itself, which keeps this library below the store.
#pragma once

#include "app/content/Values.h"

#include <string>

class ConfigStore {
public:
    virtual ~ConfigStore() = default;
    // The stored value under the key, or null.
    virtual Text getConfig(const std::string& key) = 0;
    virtual bool setConfig(const std::string& key, const std::string& value) = 0;
    // Runs the upgrade steps from + 1 up to `to`, in order.
    virtual void upgradeDatabase(int from, int to) = 0;
};
