/*
 * Gives the parsers a read that never throws, key-path lookups and loose scalar conversions. A
 * body that does not read becomes a discarded value, which is neither an object nor an array, so
 * every lookup on it yields null, absent or 0. Each parser therefore falls through to its empty
 * result without a separate error path.
 */
#include "app/content/JsonFields.h"

#include "app/content/Utility.h"
#include "app/content/Video.h"

#include <algorithm>
#include <cmath>
#include <climits>

namespace json_fields {

// The null callback and false parse without exceptions, giving a discarded value on bad input.
Json read(const std::string& data) { return Json::parse(data, nullptr, false); }

// An empty key list returns root itself.
const Json* at(const Json& root, std::initializer_list<const char*> keys) {
    const Json* node = &root;
    for (const char* key : keys) {
        if (!node->is_object())
            return nullptr;
        auto it = node->find(key);
        if (it == node->end())
            return nullptr;
        node = &*it;
    }
    return node;
}

const Json* items(const Json& root, std::initializer_list<const char*> keys) {
    const Json* node = at(root, keys);
    return node && node->is_array() ? node : nullptr;
}

bool has(const Json& object, const char* key) { return object.is_object() && object.find(key) != object.end(); }

Text text(const Json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    const Json& value = *it;
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.dump();
    // A whole float below 1e15 in magnitude prints without a fraction, so 12.0 gives "12"; 12.5
    // and larger values keep their JSON form.
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
            return std::to_string(static_cast<long long>(number));
        return value.dump();
    }
    if (value.is_boolean())
        return std::string(value.get<bool>() ? "1" : "0");
    return std::nullopt;
}

int intValue(const Json& value) {
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<int64_t>(value.get<int64_t>(), INT_MIN, INT_MAX));
    if (value.is_number_unsigned())
        return static_cast<int>(std::min<uint64_t>(value.get<uint64_t>(), INT_MAX));
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (!std::isfinite(number))
            return 0;
        return static_cast<int>(std::clamp(std::trunc(number), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    }
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_string())
        return Utility::intValue(value.get<std::string>());
    return 0;
}

int intValue(const Json& object, const char* key) {
    if (!object.is_object())
        return 0;
    auto it = object.find(key);
    return it == object.end() ? 0 : intValue(*it);
}

Text cleanHtmlText(const Json& object, const char* key) {
    if (!has(object, key))
        return std::nullopt;
    // The key is known to be present from the has check above.
    const Json& value = object[key];
    // A present value that is not a string gives an empty text rather than absent, unlike text().
    if (!value.is_string())
        return std::string();
    return Video::cleanHtml(value.get<std::string>());
}

}  // namespace json_fields
