#pragma once
// The two pictures carried inside the program, turned into byte arrays at build time.

#include <cstddef>

namespace kestomat::assets {

extern const unsigned char titlePictureBytes[];     // a baseline JPEG, titleWidth x titleHeight
extern const std::size_t titlePictureBytesSize;
extern const unsigned char scanlineOverlayBytes[];  // an RGBA PNG, titleWidth x titleHeight
extern const std::size_t scanlineOverlayBytesSize;

}  // namespace kestomat::assets
