#pragma once
// Drawing one image onto another in memory: the opaque copy and the
// constant-opacity alpha blend that lays the scanline overlay over the title
// and over the ticker strip.

#include <cstdint>
#include <vector>

#include "platform/Image.h"

namespace kestomat {

// The part of a width x height rectangle placed with its top-left corner at
// (x, y) that lies inside a target of targetWidth x targetHeight: where that
// part starts in the rectangle (sourceX, sourceY) and in the target, and its
// size. All zero when nothing of it does. Any placement is safe: the sums are
// taken in 64 bits.
struct Overlap {
    int sourceX = 0, sourceY = 0, targetX = 0, targetY = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};
Overlap overlap(int targetWidth, int targetHeight, int x, int y, int width, int height);

// Copies the colour channels of `image` onto `target` with its top-left corner
// at (x, y), clipped to the target. The target's alpha, if it has one, stays.
void copyImage(Image& target, const Image& image, int x, int y);

// Blends a 32-bit image with straight alpha onto `target` at (x, y), clipped to
// the target, at `opacity` 0..255. Per image pixel (R, G, B, A):
//   1. premultiply: when A < 255 each colour c becomes (c * A) >> 8;
//   2. opacity:     p' = p * o / 255 and A' = A * o / 255;
//   3. source over: each target colour d becomes p' + d * (255 - A') / 255,
//      taken to the nearest integer (only the final value is rounded).
// Absent images, and images without alpha, change nothing. Returns whether
// any target value changed.
bool blendImage(Image& target, const Image& image, int x, int y, int opacity);

// blendImage of one image at one place and opacity, worked out once for
// targets of one size and then laid one target row at a time, with the same
// results. A row the image leaves untouched costs nothing, and a row where the
// image is one colour and alpha throughout goes through three tables made
// here, or, on four-byte targets where the processor has SSE2, through a
// multiply and an add per channel that give the tables' values, four pixels at
// a time. The image must outlive this and stay unchanged.
class RowBlend {
public:
    RowBlend() = default;
    RowBlend(const Image& image, int x, int y, int opacity, int targetWidth, int targetHeight);

    // Whether this was made for `image` at this target size.
    bool madeFor(const Image& image, int targetWidth, int targetHeight) const;

    // Blends `targetRow` of `target` (of the size given above); returns
    // whether any value changed. When none did, none will on that row until
    // its pixels are changed by something else.
    bool blendRow(Image& target, int targetRow) const;

private:
    struct Row {
        enum class Kind : std::uint8_t { untouched, uniform, mixed } kind = Kind::untouched;
        std::uint8_t table[3][256];  // uniform rows: the new value of each channel by its old one
        bool blackStays = false;     // uniform rows: the tables take black to black
        // Uniform rows where `formed`: each table as (d * multiplier + 256 * bias) >> 16.
        bool formed = false;
        std::uint16_t multiplier[3] = {}, bias[3] = {};
    };
    const Image* image_ = nullptr;
    const std::uint8_t* pixels_ = nullptr;
    int x_ = 0, y_ = 0, opacity_ = 0, targetWidth_ = 0, targetHeight_ = 0;
    std::vector<Row> rows_;
};

}  // namespace kestomat
