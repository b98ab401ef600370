// Arbitrary bytes into the picture decoder: it must never crash, leak or read
// out of bounds, and a picture it returns must be whole.
#include <cstdint>
#include <cstdlib>

#include "presentation/Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kestomat::Image image = kestomat::decodePicture(data, size);
    if (!image.absent()) {
        const bool whole = image.width > 0 && image.height > 0 &&
                           (image.bytesPerPixel == 3 || image.bytesPerPixel == 4) &&
                           image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * image.bytesPerPixel;
        if (!whole) std::abort();
    }
    return 0;
}
