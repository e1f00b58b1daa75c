// Fault rules set through the control endpoint: each names a piece of the
// request path and the switches (see Delivery.h) that apply to requests whose
// path contains it, optionally only for a number of requests.
// Thread-safe: rules are set by one request and read by all others.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/demo-service/Delivery.h"

class FaultSwitches {
public:
    // Adds a rule; `times` < 0 means until reset.
    void add(const std::string& pathPart, const DeliveryOptions& options, int times);
    void reset();
    // The merged switches of every rule matching `path`; counts down limited rules.
    DeliveryOptions match(const std::string& path);
    nlohmann::json describe() const;

private:
    struct Rule {
        std::string pathPart;
        DeliveryOptions options;
        int times = -1;
    };
    mutable std::mutex _lock;
    std::vector<Rule> _rules; // guarded by _lock
};
