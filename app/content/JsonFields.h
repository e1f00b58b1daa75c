// Reading rules shared by the JSON answer parsers: envelopes, texts that may
// be numbers, integer values, and a body that does not read giving the
// parser's empty result.
#pragma once

#include "app/content/Values.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace json_fields {

using Json = nlohmann::json;

// The body read as JSON; a discarded value when it does not read.
Json read(const std::string& data);

// The value at the path of object keys from root, or null when a step is
// missing or not an object. The last step's kind is checked by the caller.
const Json* at(const Json& root, std::initializer_list<const char*> keys);

// The item array at the path; null when it is missing or not an array.
const Json* items(const Json& root, std::initializer_list<const char*> keys);

bool has(const Json& object, const char* key);

// A text field: a text as it is, a number as its decimal text, true/false
// as "1"/"0"; absent for a missing key, JSON null, objects and arrays.
Text text(const Json& object, const char* key);

// The integer value: a number's integer part (saturated to int), or the
// leading decimal integer of a text; 0 otherwise.
int intValue(const Json& value);
int intValue(const Json& object, const char* key);

// cleanHtml of a field: absent for a missing key, the empty text for a
// value that is not a text.
Text cleanHtmlText(const Json& object, const char* key);

}  // namespace json_fields
