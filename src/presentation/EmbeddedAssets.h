#pragma once
// The two pictures carried inside the program, turned into byte arrays at build time.

#include <cstddef>

namespace kestomat::assets {

extern const unsigned char titlePictureBytes[];     // a 640 x 480 baseline JPEG
extern const std::size_t titlePictureBytesSize;
extern const unsigned char scanlineOverlayBytes[];  // a 640 x 480 RGBA PNG
extern const std::size_t scanlineOverlayBytesSize;

}  // namespace kestomat::assets
