#include "presentation/Blend.h"

#include <algorithm>
#include <cstring>

namespace kestomat {

Overlap overlap(int targetWidth, int targetHeight, int x, int y, int width, int height) {
    // 64-bit so that positions far outside the target cannot overflow.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, targetWidth);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, targetHeight);
    if (left >= right || top >= bottom) return {};
    return {static_cast<int>(left - x),   static_cast<int>(top - y),     static_cast<int>(left),
            static_cast<int>(top),        static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

void copyImage(Image& target, const Image& image, int x, int y) {
    if (image.absent() || target.absent()) return;
    const Overlap o = overlap(target.width, target.height, x, y, image.width, image.height);
    if (o.empty()) return;
    for (int row = 0; row < o.height; ++row) {
        const std::uint8_t* src = image.at(o.sourceX, o.sourceY + row);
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

namespace {

constexpr int blendScale = 255 * 255;

// The colour bytes of two four-byte pixels (not their fourth bytes) in one
// 64-bit word as the machine reads it from memory.
const std::uint64_t colourBytesOfTwoPixels = [] {
    const std::uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}();

// The 256 results per channel of the blend of one image pixel (B, G, R, A)
// at `opacity`: with p the premultiplied colour and a the alpha, the exact new
// value is (p*o*255 + d*(255*255 - a*o)) / (255*255), rounded half up.
void tableFor(const std::uint8_t* src, int opacity, std::uint8_t (&table)[3][256]) {
    const int a = src[3];
    const int keep = blendScale - a * opacity;
    for (int c = 0; c < 3; ++c) {
        const int p = a < 255 ? (src[c] * a) >> 8 : src[c];
        for (int d = 0; d < 256; ++d)
            table[c][d] = static_cast<std::uint8_t>((2 * (p * opacity * 255 + d * keep) + blendScale) / (2 * blendScale));
    }
}

// One row of `width` image pixels over as many target pixels.
bool blendSpan(std::uint8_t* dst, int dstStep, const std::uint8_t* src, int width, int opacity) {
    // Neighbouring image pixels are mostly alike (the overlay is one colour a
    // row), so the table is reused until the pixel changes.
    std::uint8_t table[3][256];
    std::uint32_t tabled = 0;
    bool haveTable = false;
    bool changed = false;
    for (int col = 0; col < width; ++col, src += 4, dst += dstStep) {
        if (src[3] == 0) continue;  // premultiplies to nothing: the target stays exactly as it is
        std::uint32_t key;
        std::memcpy(&key, src, 4);
        if (!haveTable || key != tabled) {
            tableFor(src, opacity, table);
            tabled = key;
            haveTable = true;
        }
        const std::uint8_t b = table[0][dst[0]], g = table[1][dst[1]], r = table[2][dst[2]];
        changed |= b != dst[0] || g != dst[1] || r != dst[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
    return changed;
}

}  // namespace

bool blendImage(Image& target, const Image& image, int x, int y, int opacity) {
    if (image.absent() || target.absent() || image.bytesPerPixel != 4) return false;
    opacity = std::clamp(opacity, 0, 255);
    const Overlap o = overlap(target.width, target.height, x, y, image.width, image.height);
    if (o.empty() || opacity == 0) return false;
    bool changed = false;
    for (int row = 0; row < o.height; ++row)
        changed |= blendSpan(target.at(o.targetX, o.targetY + row), target.bytesPerPixel,
                             image.at(o.sourceX, o.sourceY + row), o.width, opacity);
    return changed;
}

RowBlend::RowBlend(const Image& image, int x, int y, int opacity, int targetWidth, int targetHeight)
    : image_(&image), pixels_(image.pixels.data()), x_(x), y_(y), opacity_(std::clamp(opacity, 0, 255)),
      targetWidth_(targetWidth), targetHeight_(targetHeight) {
    if (targetWidth <= 0 || targetHeight <= 0) return;
    rows_.resize(static_cast<std::size_t>(targetHeight));
    if (image.absent() || image.bytesPerPixel != 4 || opacity_ == 0) return;
    const Overlap o = overlap(targetWidth, targetHeight, x, y, image.width, image.height);
    if (o.empty()) return;
    for (int row = 0; row < o.height; ++row) {
        Row& plan = rows_[static_cast<std::size_t>(o.targetY + row)];
        const std::uint8_t* first = image.at(o.sourceX, o.sourceY + row);
        bool uniform = true, seen = false;
        for (int col = 0; col < o.width; ++col) {
            const std::uint8_t* src = first + static_cast<std::size_t>(col) * 4;
            seen |= src[3] != 0;
            uniform &= std::memcmp(src, first, 4) == 0;
        }
        if (!seen) continue;  // untouched
        plan.kind = uniform ? Row::Kind::uniform : Row::Kind::mixed;
        if (uniform) {
            tableFor(first, opacity_, plan.table);
            plan.blackStays = plan.table[0][0] == 0 && plan.table[1][0] == 0 && plan.table[2][0] == 0;
        }
    }
}

bool RowBlend::madeFor(const Image& image, int targetWidth, int targetHeight) const {
    return image_ == &image && pixels_ == image.pixels.data() && targetWidth_ == targetWidth &&
           targetHeight_ == targetHeight;
}

bool RowBlend::blendRow(Image& target, int targetRow) const {
    if (targetRow < 0 || targetRow >= static_cast<int>(rows_.size()) || target.absent()) return false;
    const Row& plan = rows_[static_cast<std::size_t>(targetRow)];
    if (plan.kind == Row::Kind::untouched) return false;
    const Overlap o = overlap(targetWidth_, targetHeight_, x_, y_, image_->width, image_->height);
    std::uint8_t* dst = target.at(o.targetX, targetRow);
    if (plan.kind == Row::Kind::mixed)
        return blendSpan(dst, target.bytesPerPixel, image_->at(o.sourceX, o.sourceY + targetRow - o.targetY), o.width,
                         opacity_);

    const std::uint8_t* const blue = plan.table[0];
    const std::uint8_t* const green = plan.table[1];
    const std::uint8_t* const red = plan.table[2];
    const int step = target.bytesPerPixel;
    unsigned differences = 0;
    auto blendPixel = [&](std::uint8_t* pixel) {
        // Black stays black under a dark overlay: most of a ticker row is black.
        if (plan.blackStays && (pixel[0] | pixel[1] | pixel[2]) == 0) return;
        const std::uint8_t b = blue[pixel[0]], g = green[pixel[1]], r = red[pixel[2]];
        differences |= static_cast<unsigned>((b ^ pixel[0]) | (g ^ pixel[1]) | (r ^ pixel[2]));
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
    };
    int col = 0;
    if (plan.blackStays && step == 4) {
        // Four-byte pixels: black ones are passed over two at a time, read as
        // one word whatever their fourth bytes hold.
        for (; col + 2 <= o.width; col += 2, dst += 8) {
            std::uint64_t two;
            std::memcpy(&two, dst, sizeof two);
            if ((two & colourBytesOfTwoPixels) == 0) continue;
            blendPixel(dst);
            blendPixel(dst + 4);
        }
    }
    for (; col < o.width; ++col, dst += step) blendPixel(dst);
    return differences != 0;
}

}  // namespace kestomat
