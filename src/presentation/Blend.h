#pragma once
// Drawing one image onto another in memory: the opaque copy and the
// constant-opacity alpha blend that lays the scanline overlay over the title
// and over the ticker strip.

#include "platform/Image.h"

namespace kestomat {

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

}  // namespace kestomat
