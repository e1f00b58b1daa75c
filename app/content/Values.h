// Value types shared by the content records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A text field that may be absent (null). Absent and empty differ: the
// database writes an absent text as "(null)" and an empty one as ''.
using Text = std::optional<std::string>;

// An absolute instant in whole seconds since 1970 (UTC); absent when unset.
using Date = std::optional<int64_t>;

inline bool isEmptyText(const Text& text) { return !text || text->empty(); }
inline std::string textOrEmpty(const Text& text) { return text ? *text : std::string(); }
