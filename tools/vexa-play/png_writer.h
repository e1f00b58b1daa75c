// Writes an RGBA picture as a PNG file with FFmpeg's encoder.
#pragma once

#include <cstdint>

bool write_png(const char* path, const uint8_t* rgba, int width, int height, int stride);
