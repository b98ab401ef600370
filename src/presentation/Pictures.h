#pragma once
// Decoding the pictures the launcher carries inside itself. The first bytes
// choose the decoder: the PNG signature libpng, the JPEG start-of-image marker
// libjpeg. A picture that does not decode comes back absent.

#include <cstddef>
#include <cstdint>

#include "platform/Image.h"

namespace kestomat {

// PNG: 4 bytes a pixel (B, G, R, A, straight alpha) when the picture has alpha
// after the conversions (tRNS, low bit depths, palette and grey to RGB, 16 to
// 8 bits, de-interlacing), else 3 (B, G, R). JPEG: always 3 bytes a pixel.
// No gamma, colour profile or chromaticities are applied.
Image decodePicture(const std::uint8_t* data, std::size_t size);

// The largest picture decoded: a header that claims more is refused before any
// pixel is allocated, so a damaged or hostile picture cannot exhaust memory.
inline constexpr std::uint64_t maxPictureSide = 65535;
inline constexpr std::uint64_t maxPicturePixels = 8192ull * 8192ull;

// Whether a picture of this size is decoded at all.
constexpr bool pictureSizeAcceptable(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide &&
           width * height <= maxPicturePixels;
}

}  // namespace kestomat
