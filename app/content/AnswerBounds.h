// How much of one answer the parsers read.
#pragma once

#include <cstddef>

// The most items one list answer is read into. A page asks for 20; an answer
// holding far more comes from a broken or hostile service, and building a
// window of it would freeze the application, so the rest is dropped.
constexpr size_t kMaxListAnswerItems = 200;
