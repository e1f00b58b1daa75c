// Value types shared by the content records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A text field that may be absent (null). Absent and empty differ: the
// database writes an absent text as "(null)" and an empty one as ''.
using Text = std::optional<std::string>;

// An absolute instant in whole seconds since 1970 (UTC); absent when unset.
using Date = std::optional<int64_t>;

// The most items one list answer is read into. A page asks for 20; an answer
// holding far more comes from a broken or hostile service, and building a
// window of it would freeze the application, so the rest is dropped.
constexpr size_t kMaxListAnswerItems = 200;

inline bool isEmptyText(const Text& text) { return !text || text->empty(); }
inline std::string textOrEmpty(const Text& text) { return text ? *text : std::string(); }
