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

// Pictures larger than this many pixels are refused rather than allocated.
inline constexpr std::uint64_t maxPicturePixels = 8192ull * 8192ull;

}  // namespace kestomat
