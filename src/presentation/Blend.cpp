#include "presentation/Blend.h"

#include <algorithm>
#include <cstring>

namespace kestomat {
namespace {

// The part of an image placed at (x, y) that lands inside the target.
struct Overlap {
    int imageX, imageY, targetX, targetY, width, height;
    bool empty() const { return width <= 0 || height <= 0; }
};

Overlap overlap(const Image& target, const Image& image, int x, int y) {
    // 64-bit so that positions far outside the target cannot overflow.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + image.width, target.width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + image.height, target.height);
    return {static_cast<int>(left - x), static_cast<int>(top - y), static_cast<int>(left), static_cast<int>(top),
            static_cast<int>(std::max(0LL, right - left)), static_cast<int>(std::max(0LL, bottom - top))};
}

}  // namespace

void copyImage(Image& target, const Image& image, int x, int y) {
    if (image.absent() || target.absent()) return;
    const Overlap o = overlap(target, image, x, y);
    if (o.empty()) return;
    for (int row = 0; row < o.height; ++row) {
        const std::uint8_t* src = image.at(o.imageX, o.imageY + row);
        std::uint8_t* dst = target.at(o.targetX, o.targetY + row);
        if (image.bytesPerPixel == target.bytesPerPixel && target.bytesPerPixel == 3) {
            std::memcpy(dst, src, static_cast<std::size_t>(o.width) * 3);
            continue;
        }
        for (int col = 0; col < o.width; ++col) {
            std::memcpy(dst, src, 3);
            src += image.bytesPerPixel;
            dst += target.bytesPerPixel;
        }
    }
}

bool blendImage(Image& target, const Image& image, int x, int y, int opacity) {
    if (image.absent() || target.absent() || image.bytesPerPixel != 4) return false;
    opacity = std::clamp(opacity, 0, 255);
    const Overlap o = overlap(target, image, x, y);
    if (o.empty() || opacity == 0) return false;

    // With p the premultiplied colour and a the alpha, the exact new value is
    //   (p*o*255 + d*(255*255 - a*o)) / (255*255),
    // rounded half up. Neighbouring image pixels are mostly alike (the overlay
    // is one colour a row), so the 256 results for each channel are tabled
    // for the current image pixel and reused until the pixel changes.
    constexpr int scale = 255 * 255;
    std::uint8_t table[3][256];
    std::uint32_t tabled = 0;
    bool haveTable = false;
    bool changed = false;
    for (int row = 0; row < o.height; ++row) {
        const std::uint8_t* src = image.at(o.imageX, o.imageY + row);
        std::uint8_t* dst = target.at(o.targetX, o.targetY + row);
        for (int col = 0; col < o.width; ++col, src += 4, dst += target.bytesPerPixel) {
            const int a = src[3];
            if (a == 0) continue;  // premultiplies to nothing: the target stays exactly as it is
            std::uint32_t key;
            std::memcpy(&key, src, 4);
            if (!haveTable || key != tabled) {
                const int keep = scale - a * opacity;
                for (int c = 0; c < 3; ++c) {
                    const int p = a < 255 ? (src[c] * a) >> 8 : src[c];
                    for (int d = 0; d < 256; ++d)
                        table[c][d] = static_cast<std::uint8_t>((2 * (p * opacity * 255 + d * keep) + scale) / (2 * scale));
                }
                tabled = key;
                haveTable = true;
            }
            const std::uint8_t b = table[0][dst[0]], g = table[1][dst[1]], r = table[2][dst[2]];
            changed |= b != dst[0] || g != dst[1] || r != dst[2];
            dst[0] = b;
            dst[1] = g;
            dst[2] = r;
        }
    }
    return changed;
}

}  // namespace kestomat
