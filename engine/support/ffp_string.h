#pragma once

#include <cstddef>

// A heap copy of `src` up to its first NUL or `max` bytes, NUL-terminated;
// null when allocation fails. Free with free().
char* ffp_strndup(const char* src, size_t max);

// True for an http:// or https:// address (any case); false for null.
bool ffp_is_web_address(const char* text);
