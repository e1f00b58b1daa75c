// Fault rules (see FaultSwitches.h).
#include "tools/demo-service/FaultSwitches.h"

void FaultSwitches::add(const std::string& pathPart, const DeliveryOptions& options, int times) {
    std::lock_guard<std::mutex> guard(_lock);
    // Appended to the end, never replacing an existing rule, so two rules with the same path part
    // both stay in effect.
    _rules.push_back({pathPart, options, times});
}

void FaultSwitches::reset() {
    std::lock_guard<std::mutex> guard(_lock);
    _rules.clear();
}

// Every rule whose path part occurs in `path` is merged in the order the rules were added, so
// later rules override earlier numbers. Each match counts down a limited rule; at zero it is
// erased, and erase hands back the next iterator. Example: with times=2, the second matching
// request still gets the switches and removes the rule.
DeliveryOptions FaultSwitches::match(const std::string& path) {
    DeliveryOptions merged;
    std::lock_guard<std::mutex> guard(_lock);
    for (auto it = _rules.begin(); it != _rules.end();) {
        if (path.find(it->pathPart) == std::string::npos) {
            ++it;
            continue;
        }
        merged.merge(it->options);
        if (it->times > 0 && --it->times == 0)
            it = _rules.erase(it);
        else
            ++it;
    }
    return merged;
}

nlohmann::json FaultSwitches::describe() const {
    // Taken under the lock, so the listing is a consistent snapshot even while match is counting
    // rules down.
    std::lock_guard<std::mutex> guard(_lock);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : _rules) {
        out.push_back({{"match", r.pathPart},
                       {"fail", r.options.failStatus},
                       {"stall_ms", r.options.stallMs},
                       {"drop_after", r.options.dropAfter},
                       {"no_ranges", r.options.noRanges},
                       {"rate", r.options.rateBps},
                       {"gzip", r.options.gzip},
                       {"chunked", r.options.chunked},
                       {"times", r.times}});
    }
    return out;
}
