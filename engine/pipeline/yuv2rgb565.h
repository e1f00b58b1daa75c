// Table-driven YUV to RGB 5-6-5 conversion for snapshots.
//
// The table holds 256 words for Y, 256 for U and 256 for V. Each word carries
// the red, green and blue contributions in separate bit fields laid out like
// an RGB 5-6-5 pixel spread across 32 bits with three extra fraction bits per
// field (blue bits 0-7, red 11-18, green 21-29) and a guard bit above each
// (mask 0x40080100). A pixel is the sum of its three words plus a rounding
// constant; when no guard bit is set the fields fold straight into 16 bits,
// otherwise each field is clamped on its own.
#pragma once

#include <cstdint>

constexpr uint32_t YUV_GUARD_MASK = 0x40080100;
constexpr uint32_t YUV_FIELD_MASK = 0x07E0F81F;

// The shared conversion table (768 words), built on first use.
const uint32_t* yuv_rgb565_table();

// Packs a table sum into one RGB 5-6-5 pixel, clamping overflowing fields.
uint16_t yuv_rgb565_pack(uint32_t sum);

// Each converter writes width × height pixels, two rows at a time. Line sizes
// are in bytes; `dither` (0..3) picks the rounding variant: 0 rounds every
// pixel the same way, 1..3 use an ordered 2×2 pattern in three phases.
void yuv420_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither);
void yuv422_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither);
void yuv444_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither);
void yuv410_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither);
