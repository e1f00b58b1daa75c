/*
 * Checks the table-driven YUV to RGB565 converters against a floating-point BT.601 reference. The
 * first test walks a grid of Y, U and V values through a 2x2 picture. It expands the packed result
 * back to RGBA with rgb565_to_rgba and compares it with the reference, cut to the same 5-6-5 bit
 * widths. The second test gives four chroma layouts the same strongly blue chroma and checks every
 * output pixel. Both tests get one shared table from yuv_rgb565_table() and pass it into each
 * conversion call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/pipeline/snapshot.h"
#include "engine/pipeline/yuv2rgb565.h"

namespace {

// Reference BT.601 limited-range conversion, 8 bits per component.
void reference(int y, int u, int v, int* r, int* g, int* b)
{
    // Out-of-range values become 0 or 255, and only in-range values are rounded, so the result
    // always fits one 8-bit component.
    auto clamp = [](double x) { return x < 0 ? 0 : x > 255 ? 255 : int(std::lround(x)); };
    // Luma is clamped to 16..235 and chroma to 16..240 before scaling, so an input outside the
    // legal range colours like its nearest legal value. For example, y = 0 is treated as 16, which
    // gives yy = 0.
    double yy = 1.164 * (std::min(std::max(y, 16), 235) - 16);
    double cu = std::min(std::max(u, 16), 240) - 128;
    double cv = std::min(std::max(v, 16), 240) - 128;
    *r = clamp(yy + 1.596 * cv);
    *g = clamp(yy - 0.391 * cu - 0.813 * cv);
    *b = clamp(yy + 2.018 * cu);
}

// Luma steps by 5 (52 values) and chroma by 15 (18 values each), so 16848 conversions run,
// including the clamped ends 0 and 255.
TEST(Yuv2Rgb565, TableMatchesReferenceIncludingClampedFields)
{
    const uint32_t* table = yuv_rgb565_table();
    // Holds the largest error over every channel and grid point, so a single bad entry anywhere
    // fails the final check.
    int worst = 0;
    for (int y = 0; y < 256; y += 5)
        for (int u = 0; u < 256; u += 15)
            for (int v = 0; v < 256; v += 15) {
                // The four luma samples are equal and the single U and V sample covers the whole
                // 2x2 block, so every output pixel is the same and checking the first one is
                // enough.
                uint8_t py[4] = {uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(y)};
                uint8_t pu = uint8_t(u), pv = uint8_t(v);
                uint16_t out[4];
                yuv420_to_rgb565(reinterpret_cast<uint8_t*>(out), py, &pu, &pv, 2, 2, 2, 1, 4, table, 0);
                uint8_t rgba[4];
                // The reference is masked with 0xf8 and 0xfc to keep its top 5 or 6 bits, matching
                // the precision that survived packing. For example, r = 203 is compared as 200.
                rgb565_to_rgba(out, rgba, 1);
                int r, g, b;
                reference(y, u, v, &r, &g, &b);
                worst = std::max({worst, std::abs(rgba[0] - (r & 0xf8)), std::abs(rgba[1] - (g & 0xfc)),
                                  std::abs(rgba[2] - (b & 0xf8))});
                // Alpha is always filled in as opaque by the expansion.
                EXPECT_EQ(rgba[3], 255);
            }
    EXPECT_LE(worst, 8);  // one step of the 5- or 6-bit field
}

// Every chroma sample is equal, so however a layout spreads chroma over the 4x4 luma, each pixel
// should get the same colour. With y = 41, u = 240 and v = 110, the reference gives b = 255, r = 0
// and g = 0.
TEST(Yuv2Rgb565, LayoutsShareChromaAsSubsampled)
{
    // 4x4 picture: left half black-ish chroma neutral, right half strong blue.
    const uint32_t* table = yuv_rgb565_table();
    std::vector<uint8_t> y(16, 41);
    struct Case { const char* name; int cw; int ch; };
    // cw and ch are the chroma plane's width and height for a 4x4 picture: 2x2 for 420, 2x4 for
    // 422, full size for 444 and a single sample for 410.
    const Case cases[] = {{"420", 2, 2}, {"422", 2, 4}, {"444", 4, 4}, {"410", 1, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> u(size_t(c.cw * c.ch), 240), v(size_t(c.cw * c.ch), 110);
        std::vector<uint16_t> out(16);
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        std::string name = c.name;
        if (name == "420")
            yuv420_to_rgb565(dst, y.data(), u.data(), v.data(), 4, 4, 4, c.cw, 8, table, 0);
        else if (name == "422")
            yuv422_to_rgb565(dst, y.data(), u.data(), v.data(), 4, 4, 4, c.cw, 8, table, 0);
        else if (name == "444")
            yuv444_to_rgb565(dst, y.data(), u.data(), v.data(), 4, 4, 4, c.cw, 8, table, 0);
        else
            yuv410_to_rgb565(dst, y.data(), u.data(), v.data(), 4, 4, 4, c.cw, 8, table, 1);
        // In RGB565, blue is the low 5 bits and red the top 5 bits, so 28 of 31 and 2 of 31 allow
        // a few steps of rounding in the table.
        for (uint16_t pixel : out) {
            EXPECT_GE(pixel & 0x1f, 28);       // blue saturated
            EXPECT_LE(pixel >> 11, 2);         // little red
        }
    }
}

}  // namespace
