#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "presentation/Blend.h"

namespace kestomat {
namespace {

Image filled(int w, int h, int bpp, std::array<std::uint8_t, 4> bgra) {
    Image image(w, h, bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) image.at(x, y)[c] = bgra[c];
    return image;
}

TEST(Overlap, ThePartInsideTheTargetWhereverTheRectangleLies) {
    struct Case {
        int targetWidth, targetHeight, x, y, width, height;
        Overlap expected;  // sourceX, sourceY, targetX, targetY, width, height
    };
    constexpr int most = 2147483647;
    const Case cases[] = {
        {5, 4, 1, 1, 2, 2, {0, 0, 1, 1, 2, 2}},             // inside
        {5, 4, -2, -1, 3, 3, {2, 1, 0, 0, 1, 2}},           // over the left and top edges
        {5, 4, 4, 3, 3, 3, {0, 0, 4, 3, 1, 1}},             // over the right and bottom edges
        {5, 4, -1, -1, 7, 6, {1, 1, 0, 0, 5, 4}},           // over all four
        {5, 4, 5, 0, 2, 2, {}},                             // just right of the target
        {5, 4, -2, 0, 2, 2, {}},                            // just left of it
        {5, 4, 0, 4, 2, 2, {}},                             // just below it
        {5, 4, 1, 1, 0, 2, {}},                             // no width
        {5, 4, 1, 1, -3, 2, {}},                            // a negative one
        {0, 0, 0, 0, 2, 2, {}},                             // no target
        {5, 4, -most, 0, most, 1, {}},                      // ends at column 0: nothing inside
        {5, 4, -most + 1, 0, most, 1, {most - 1, 0, 0, 0, 1, 1}},  // sums past 32 bits
        {5, 4, most, most, most, most, {}},
    };
    for (const auto& c : cases) {
        const Overlap o = overlap(c.targetWidth, c.targetHeight, c.x, c.y, c.width, c.height);
        EXPECT_EQ((std::array<int, 6>{o.sourceX, o.sourceY, o.targetX, o.targetY, o.width, o.height}),
                  (std::array<int, 6>{c.expected.sourceX, c.expected.sourceY, c.expected.targetX, c.expected.targetY,
                                      c.expected.width, c.expected.height}))
            << c.width << "x" << c.height << " at " << c.x << "," << c.y << " in " << c.targetWidth << "x"
            << c.targetHeight;
        EXPECT_EQ(o.empty(), c.expected.width == 0);
    }
}

TEST(BlendImage, ScanlineRowsAtOpacity100) {
    // Rows like the overlay's: row 0 white and clear, row 1 black at 246, row 2 clear black.
    Image overlay(3, 3, 4);
    for (int x = 0; x < 3; ++x) {
        std::uint8_t* p = overlay.at(x, 0);
        p[0] = p[1] = p[2] = 255;
        overlay.at(x, 1)[3] = 246;
    }
    Image target(3, 3, 3);
    const std::uint8_t values[3] = {255, 100, 1};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) target.at(x, y)[c] = values[x];

    EXPECT_TRUE(blendImage(target, overlay, 0, 0, 100));
    Image floor(1, 1, 3);  // black stays black: nothing changes
    EXPECT_FALSE(blendImage(floor, overlay, 0, 0, 100));

    const std::uint8_t darkened[3] = {159, 62, 1};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(target.at(x, 0)[c], values[x]) << "row 0 stays";
            EXPECT_EQ(target.at(x, 1)[c], darkened[x]) << "odd row darkens";
            EXPECT_EQ(target.at(x, 2)[c], values[x]) << "even row stays";
        }
}

TEST(BlendImage, PremultipliesByShiftingAndKeepsOpaqueColours) {
    struct Case {
        std::array<std::uint8_t, 4> source;  // B, G, R, A
        int opacity;
        std::uint8_t under;
        std::array<std::uint8_t, 3> expected;
    };
    const Case cases[] = {
        {{50, 100, 200, 128}, 255, 0, {25, 50, 100}},     // (c * 128) >> 8
        {{50, 100, 200, 128}, 255, 255, {152, 177, 227}}, // + d * 127 / 255
        {{50, 100, 200, 255}, 255, 77, {50, 100, 200}},   // opaque: no premultiplication
        {{255, 255, 255, 255}, 128, 0, {128, 128, 128}},  // 255 * 128 / 255
        {{10, 20, 30, 0}, 255, 90, {90, 90, 90}},         // clear: untouched
        {{10, 20, 30, 200}, 0, 90, {90, 90, 90}},         // opacity 0: untouched
    };
    for (const auto& c : cases) {
        Image target = filled(1, 1, 3, {c.under, c.under, c.under, 0});
        const bool changed = blendImage(target, filled(1, 1, 4, c.source), 0, 0, c.opacity);
        const std::array<std::uint8_t, 3> before{c.under, c.under, c.under};
        EXPECT_EQ(changed, c.expected != before);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(target.at(0, 0)[ch], c.expected[ch]) << "channel " << ch << " opacity " << c.opacity;
    }
}

TEST(BlendImage, ClipsOnAllFourSidesAndKeepsTheTargetAlpha) {
    struct Case {
        int x, y;
        int left, top, right, bottom;  // expected changed rectangle, right/bottom exclusive
    };
    const Case cases[] = {
        {0, 0, 0, 0, 3, 3},   {-2, -1, 0, 0, 1, 2}, {3, 4, 3, 4, 5, 5},     {-3, 0, 0, 0, 0, 0},
        {5, 0, 0, 0, 0, 0},   {0, -3, 0, 0, 0, 0},  {2, 2, 2, 2, 5, 5},     {-2147483647, 0, 0, 0, 0, 0},
        {2147483647, 2147483647, 0, 0, 0, 0},
    };
    const Image white = filled(3, 3, 4, {255, 255, 255, 255});
    for (const auto& c : cases) {
        Image target = filled(5, 5, 4, {0, 0, 0, 9});
        blendImage(target, white, c.x, c.y, 255);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                EXPECT_EQ(target.at(x, y)[0], inside ? 255 : 0) << c.x << "," << c.y << " at " << x << "," << y;
                EXPECT_EQ(target.at(x, y)[3], 9);
            }
    }
}

TEST(CopyImage, CopiesColourChannelsClippedAndLeavesAlpha) {
    Image target = filled(4, 2, 4, {1, 2, 3, 200});
    copyImage(target, filled(3, 3, 3, {10, 20, 30, 0}), 2, -1);
    EXPECT_EQ(std::vector<std::uint8_t>(target.at(2, 0), target.at(2, 0) + 4), (std::vector<std::uint8_t>{10, 20, 30, 200}));
    EXPECT_EQ(std::vector<std::uint8_t>(target.at(1, 0), target.at(1, 0) + 4), (std::vector<std::uint8_t>{1, 2, 3, 200}));
    EXPECT_EQ(target.at(3, 1)[2], 30);
    Image unchanged = target;
    copyImage(target, Image{}, 0, 0);
    EXPECT_EQ(target.pixels, unchanged.pixels);
}

// RowBlend must give exactly what blendImage gives, row by row, whatever the
// overlay's rows are: clear, one colour, or mixed; placed anywhere; and over
// targets of 3 and 4 bytes a pixel, black pixels among them (which a dark
// overlay leaves black, and a light one does not).
TEST(RowBlend, LaysRowByRowExactlyWhatBlendImageLays) {
    Image overlay(7, 6, 4);
    for (int x = 0; x < 7; ++x) {
        // row 0 clear; 1 one dark colour; 2 one half-clear colour; 3 mixed with a
        // clear pixel; 4 one opaque colour; 5 mixed alphas
        const std::uint8_t rows[6][4] = {{9, 9, 9, 0},
                                         {0, 0, 0, 246},
                                         {200, 30, 90, 128},
                                         {static_cast<std::uint8_t>(40 * x), 10, 250, static_cast<std::uint8_t>(x == 2 ? 0 : 200)},
                                         {17, 240, 3, 255},
                                         {50, 60, 70, static_cast<std::uint8_t>(30 * x)}};
        for (int y = 0; y < 6; ++y)
            for (int c = 0; c < 4; ++c) overlay.at(x, y)[c] = rows[y][c];
    }
    struct Case {
        int x, y, opacity, bpp;
    };
    const Case cases[] = {{0, 0, 100, 3}, {0, 0, 100, 4}, {2, 1, 255, 3},  {-3, -2, 77, 4},
                          {4, 3, 1, 3},   {0, 0, 0, 3},   {20, 0, 100, 3}, {0, -6, 100, 4}};
    for (const Case& c : cases) {
        // Black pixels alone, in pairs and in a run, and last in the row; on four
        // bytes a pixel their fourth bytes are not 0.
        Image expected(9, 5, c.bpp);
        for (std::size_t i = 0; i < expected.pixels.size(); ++i) expected.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
        for (int x : {0, 1, 2, 4, 5, 6, 8})
            for (int y = 0; y < 5; ++y) std::fill_n(expected.at(x, y), 3, std::uint8_t{0});
        Image actual = expected;
        const RowBlend rows(overlay, c.x, c.y, c.opacity, 9, 5);
        ASSERT_TRUE(rows.madeFor(overlay, 9, 5));
        EXPECT_FALSE(rows.madeFor(overlay, 9, 4));
        for (int pass = 0; pass < 3; ++pass) {  // again over its own result: values move and settle
            for (int row = 0; row < 5; ++row) {
                Image oneRow(9, 1, c.bpp);
                std::copy(expected.row(row), expected.row(row) + expected.stride(), oneRow.pixels.begin());
                const bool expectedChange = blendImage(oneRow, overlay, c.x, c.y - row, c.opacity);
                std::copy(oneRow.pixels.begin(), oneRow.pixels.end(), expected.row(row));
                EXPECT_EQ(rows.blendRow(actual, row), expectedChange)
                    << "at " << c.x << "," << c.y << " opacity " << c.opacity << " row " << row << " pass " << pass;
            }
            ASSERT_EQ(actual.pixels, expected.pixels) << "at " << c.x << "," << c.y << " opacity " << c.opacity;
        }
    }
}

// A row of one colour and alpha throughout, over rows of every width a
// target row may have (all of four-pixel groups and some left over), gives
// each colour byte the blend's rule worked out here, leaves the fourth bytes
// and everything beside the overlay alone, and says it changed something
// exactly when a byte moved: over random bytes with black pixels among them,
// over a row already at its floor, and over that row with one pixel off it at
// either end.
TEST(RowBlend, UniformRowsGiveTheRuleByteForByte) {
    const std::array<std::uint8_t, 4> colours[] = {
        {0, 0, 0, 0},   {0, 0, 0, 1},       {0, 0, 0, 128},      {0, 0, 0, 246},   {0, 0, 0, 255},
        {1, 2, 3, 254}, {200, 30, 90, 128}, {17, 240, 3, 7},     {90, 200, 255, 246}, {255, 255, 255, 255},
    };
    std::mt19937 random(20240611);
    const auto anyByte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    for (const auto& colour : colours)
        for (const int opacity : {1, 100, 200, 255}) {
            // The new value of each channel by its old one: premultiplied by
            // shifting, opacity, source over, rounded half up.
            constexpr int scale = 255 * 255;
            const int keep = scale - colour[3] * opacity;
            std::uint8_t rule[3][256];
            std::vector<std::uint8_t> floorValues[3], offFloor[3];
            for (int c = 0; c < 3; ++c) {
                const int p = colour[3] < 255 ? (colour[c] * colour[3]) >> 8 : colour[c];
                for (int d = 0; d < 256; ++d) {
                    rule[c][d] = static_cast<std::uint8_t>((2 * (p * opacity * 255 + d * keep) + scale) / (2 * scale));
                    (rule[c][d] == d ? floorValues[c] : offFloor[c]).push_back(static_cast<std::uint8_t>(d));
                }
            }
            for (const int bpp : {3, 4})
                for (const int width : {1, 3, 5, 17, 640}) {
                    // The overlay covers columns 2 .. width + 1 of the target,
                    // with four columns after it.
                    Image overlay = filled(width, 1, 4, colour);
                    const RowBlend rows(overlay, 2, 0, opacity, width + 6, 1);
                    const auto check = [&](const Image& before, const char* what) {
                        Image after = before;
                        bool moved = false;
                        Image expected = before;
                        for (int x = 2; x < width + 2; ++x)
                            for (int c = 0; c < 3; ++c) {
                                std::uint8_t& value = expected.at(x, 0)[c];
                                moved |= rule[c][value] != value;
                                value = rule[c][value];
                            }
                        EXPECT_EQ(rows.blendRow(after, 0), moved) << what;
                        EXPECT_EQ(after.pixels, expected.pixels)
                            << what << ": colour " << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2])
                            << " alpha " << int(colour[3]) << " opacity " << opacity << " width " << width << " bpp "
                            << bpp;
                        return moved;
                    };

                    Image target(width + 6, 1, bpp);
                    for (int x = 0; x < target.width; ++x) {
                        const bool black = random() % 3 == 0;
                        for (int c = 0; c < bpp; ++c) target.at(x, 0)[c] = black && c < 3 ? 0 : anyByte();
                    }
                    check(target, "random bytes");

                    Image atFloor(width + 6, 1, bpp);
                    for (int x = 0; x < target.width; ++x)
                        for (int c = 0; c < bpp; ++c)
                            atFloor.at(x, 0)[c] = c < 3 ? floorValues[c][random() % floorValues[c].size()] : anyByte();
                    EXPECT_FALSE(check(atFloor, "at the floor"));

                    const auto moves = std::find_if(std::begin(offFloor), std::end(offFloor),
                                                    [](const auto& values) { return !values.empty(); });
                    if (moves == std::end(offFloor)) continue;  // the overlay moves nothing
                    const auto channel = static_cast<int>(moves - std::begin(offFloor));
                    for (const int x : {2, width + 1}) {
                        Image oneOff = atFloor;
                        oneOff.at(x, 0)[channel] = (*moves)[random() % moves->size()];
                        EXPECT_TRUE(check(oneOff, x == 2 ? "first pixel off the floor" : "last pixel off the floor"));
                    }
                }
        }
}

}  // namespace
}  // namespace kestomat
