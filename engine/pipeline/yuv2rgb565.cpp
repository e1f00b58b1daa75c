/*
 * Converts planar YUV images to RGB 5-6-5 through a 768-word table that is filled once, on the
 * first call to yuv_rgb565_table. Each word keeps its red, green and blue contributions in
 * separate bit fields, so one Y word, one U word, one V word and a rounding constant add up in a
 * single 32-bit sum. All four entry points run one templated loop over pairs of rows, which differ
 * only in their chroma subsampling shifts. A pixel folds straight to 16 bits when no field
 * overflowed, and otherwise goes through yuv_rgb565_pack to be clamped field by field.
 */
#include "engine/pipeline/yuv2rgb565.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

uint32_t g_table[768];
std::once_flag g_table_once;

// Field positions of the spread-out pixel.
constexpr int BLUE_SHIFT = 0;
constexpr int RED_SHIFT = 11;
constexpr int GREEN_SHIFT = 21;

uint32_t spread(double red, double green, double blue)
{
    // Red and blue carry 8 bits (5 + 3 fraction), green 9 (6 + 3): green is
    // kept at twice the scale.
    int64_t r = std::lround(red);
    int64_t g = std::lround(green * 2);
    int64_t b = std::lround(blue);
    // Negative contributions wrap through int64 into two's complement and borrow from the field
    // above. The borrows cancel when the three words are summed, as long as each field ends
    // non-negative.
    return uint32_t(b * (int64_t(1) << BLUE_SHIFT) + r * (int64_t(1) << RED_SHIFT) + g * (int64_t(1) << GREEN_SHIFT));
}

void build_table()
{
    // Limited-range BT.601; inputs outside the nominal range are clamped so
    // that every sum stays within one guard bit of its field.
    for (int i = 0; i < 256; i++) {
        int yy = i < 16 ? 16 : i > 235 ? 235 : i;
        int cc = i < 16 ? 16 : i > 240 ? 240 : i;
        double y = 1.164 * (yy - 16);
        double c = cc - 128;
        g_table[i] = spread(y, y, y);
        g_table[256 + i] = spread(0, -0.391 * c, 2.018 * c);
        g_table[512 + i] = spread(1.596 * c, -0.813 * c, 0);
    }
}

// Reads the low bits as a signed number: with bits 11, the value 0x7FC gives (0x7FC ^ 0x400) -
// 0x400 = -4.
int32_t sign_extend(uint32_t value, int bits)
{
    uint32_t sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return int32_t(value ^ sign) - int32_t(sign);
}

int clamp(int32_t v, int max) { return v < 0 ? 0 : v > max ? max : v; }

// Rounding constants per variant and pixel phase: half of the three dropped
// bits for variant 0, an ordered 2×2 pattern otherwise.
uint32_t rounding(int dither, int x, int y)
{
    static const int pattern[4] = {1, 5, 7, 3};
    int amount = 4;
    if (dither > 0)
        amount = pattern[((y & 1) * 2 + (x & 1) + dither) & 3];
    return uint32_t(amount) << BLUE_SHIFT | uint32_t(amount) << RED_SHIFT | uint32_t(amount) << GREEN_SHIFT;
}

inline uint16_t pixel(const uint32_t* table, uint8_t y, uint32_t uv, uint32_t round)
{
    uint32_t sum = table[y] + uv + round;
    // Set when a field outgrew its bits or went negative. For white (Y 235, U and V 128), blue is
    // 255 + 4 = 259, which sets bit 8 and takes the clamping path.
    if (sum & YUV_GUARD_MASK)
        return yuv_rgb565_pack(sum);
    // Keeps the top 5, 6 and 5 bits of blue, red and green. The shift by 16 then drops green into
    // bits 5-10, below red at bits 11-15.
    sum = (sum >> 3) & YUV_FIELD_MASK;
    return uint16_t(sum | (sum >> 16));
}

// Two rows at a time; chroma subsampled by 1 << xs across and 1 << ys down.
template <int xs, int ys>
void convert(uint8_t* dst, const uint8_t* yp, const uint8_t* up, const uint8_t* vp, int width, int height,
             int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither)
{
    const uint32_t round[4] = {rounding(dither, 0, 0), rounding(dither, 1, 0), rounding(dither, 0, 1),
                               rounding(dither, 1, 1)};
    for (int row = 0; row < height; row += 2) {
        // On an odd last row, pair is false and the second-row pointers alias the first, which is
        // never written twice.
        bool pair = row + 1 < height;
        const uint8_t* y0 = yp + size_t(row) * size_t(y_stride);
        const uint8_t* y1 = y0 + (pair ? y_stride : 0);
        auto* d0 = reinterpret_cast<uint16_t*>(dst + size_t(row) * size_t(dst_stride));
        auto* d1 = reinterpret_cast<uint16_t*>(dst + size_t(row + (pair ? 1 : 0)) * size_t(dst_stride));
        const uint8_t* u0 = up + size_t(row >> ys) * size_t(uv_stride);
        const uint8_t* v0 = vp + size_t(row >> ys) * size_t(uv_stride);
        const uint8_t* u1 = up + size_t((row + 1) >> ys) * size_t(uv_stride);
        const uint8_t* v1 = vp + size_t((row + 1) >> ys) * size_t(uv_stride);
        for (int x = 0; x < width; x++) {
            uint32_t uv0 = table[256 + u0[x >> xs]] + table[512 + v0[x >> xs]];
            d0[x] = pixel(table, y0[x], uv0, round[x & 1]);
            if (pair) {
                // With vertical subsampling, row is even, so (row + 1) >> ys equals row >> ys and
                // the first row's chroma can be reused.
                uint32_t uv1 = ys ? uv0 : table[256 + u1[x >> xs]] + table[512 + v1[x >> xs]];
                d1[x] = pixel(table, y1[x], uv1, round[2 + (x & 1)]);
            }
        }
    }
}

}  // namespace

const uint32_t* yuv_rgb565_table()
{
    std::call_once(g_table_once, build_table);
    return g_table;
}

uint16_t yuv_rgb565_pack(uint32_t sum)
{
    // Fields may have borrowed from each other: peel them off from the
    // bottom, each as a signed number in its own span of bits.
    int32_t b = sign_extend(sum, 11);
    // Subtracting the signed blue value removes its field and any borrow it took from red, leaving
    // red at bit 0.
    uint32_t rest = (sum - uint32_t(b)) >> 11;
    int32_t r = sign_extend(rest, 10);
    rest = (rest - uint32_t(r)) >> 10;
    int32_t g = sign_extend(rest, 11);
    int rr = clamp(r, 255) >> 3;
    int gg = clamp(g, 511) >> 3;
    int bb = clamp(b, 255) >> 3;
    return uint16_t(rr << 11 | gg << 5 | bb);
}

void yuv420_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither)
{
    convert<1, 1>(dst, y, u, v, width, height, y_stride, uv_stride, dst_stride, table, dither);
}

void yuv422_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither)
{
    convert<1, 0>(dst, y, u, v, width, height, y_stride, uv_stride, dst_stride, table, dither);
}

void yuv444_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither)
{
    convert<0, 0>(dst, y, u, v, width, height, y_stride, uv_stride, dst_stride, table, dither);
}

void yuv410_to_rgb565(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                      int y_stride, int uv_stride, int dst_stride, const uint32_t* table, int dither)
{
    // Each U or V sample serves a 4×4 block of luma samples.
    convert<2, 2>(dst, y, u, v, width, height, y_stride, uv_stride, dst_stride, table, dither);
}
