/*
 * Converts blue-first pictures into a surface's pixel layout: storePicture clips and walks the
 * rows, storePixel packs each pixel, and bytesPerPixel gives the step, which must match the bytes
 * storePixel writes.
 */
#include "platform/PixelFormats.h"

#include <algorithm>

namespace kestomat {

int bytesPerPixel(PixelFormat format) {
    return format == PixelFormat::xrgb8888 ? 4 : 2;
}

void storePixel(PixelFormat format, std::uint8_t* out, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    unsigned word = 0;
    switch (format) {
    case PixelFormat::xrgb8888:
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        out[3] = 0xFF;
        return;
    case PixelFormat::rgb565:
        // Red 255, green 128, blue 0 become 31, 32 and 0, so the word is 0xFC00.
        word = ((red >> 3u) << 11u) | ((green >> 2u) << 5u) | (blue >> 3u);
        break;
    case PixelFormat::xrgb1555:
        word = 0x8000u | ((red >> 3u) << 10u) | ((green >> 3u) << 5u) | (blue >> 3u);
        break;
    }
    // Writing byte by byte puts the low byte first whatever the host's byte order.
    out[0] = static_cast<std::uint8_t>(word & 0xFFu);
    out[1] = static_cast<std::uint8_t>(word >> 8u);
}

void storePicture(PixelFormat format, const Image& picture, std::uint8_t* out, std::size_t rowBytes, int width,
                  int height) {
    if (picture.absent() || (picture.bytesPerPixel != 3 && picture.bytesPerPixel != 4)) return;
    const int columns = std::min(picture.width, width);
    const int rows = std::min(picture.height, height);
    const std::size_t step = static_cast<std::size_t>(bytesPerPixel(format));
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* in = picture.row(y);
        // Each row starts from rowBytes, not from where the last ended, so padding and clipped
        // columns stay untouched.
        std::uint8_t* pixel = out + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < columns; ++x) {
            storePixel(format, pixel, in[0], in[1], in[2]);
            in += picture.bytesPerPixel;
            pixel += step;
        }
    }
}

}  // namespace kestomat
