#pragma once
// The desktop pixel formats a title surface can hold, and how a blue-first
// picture pixel is stored in each: little-endian words, red in the high bits.

#include <cstdint>

#include "platform/Image.h"

namespace kestomat {

enum class PixelFormat {
    xrgb8888,  // 32 bits: blue, green, red, then an unused byte (written 255)
    rgb565,    // 16 bits: 5 bits red, 6 green, 5 blue
    xrgb1555,  // 16 bits: an unused top bit (written 1), 5 bits each
};

int bytesPerPixel(PixelFormat format);

// One pixel, its channels cut to the format's bits (the low bits dropped).
void storePixel(PixelFormat format, std::uint8_t* out, std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// The colour channels of `picture` (3 or 4 bytes a pixel) into rows of
// `rowBytes` bytes at `out`, at most `width` x `height` pixels from the
// top-left corner.
void storePicture(PixelFormat format, const Image& picture, std::uint8_t* out, std::size_t rowBytes, int width,
                  int height);

}  // namespace kestomat
