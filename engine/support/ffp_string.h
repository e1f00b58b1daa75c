#pragma once

#include <cstddef>

// A heap copy of `src` up to its first NUL or `max` bytes, NUL-terminated;
// null when allocation fails. Free with free().
char* ffp_strndup(const char* src, size_t max);
