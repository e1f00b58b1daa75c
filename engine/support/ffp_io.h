// Small POSIX file helpers shared by the engine and the layers above it.
#pragma once

#include <cstddef>

// Writes all `length` bytes to `fd`, again after an interrupted or short
// write. False, with errno set, when a write fails or writes nothing.
bool ffp_write_all(int fd, const void* data, size_t length);
