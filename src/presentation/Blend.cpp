#include "presentation/Blend.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)

// A channel's table is a straight line rounded: the new value of d is
// round(q + d * keep / (255*255)). It is taken as (d * m + 256 * b) >> 16, with
// m and b 16-bit, when such m and b give all 256 of its values. For one m,
// each input d bounds b from both sides,
//   table[d] * 65536 <= d * m + 256 * b <= table[d] * 65536 + 65535,
// so a b exists exactly when the greatest lower bound is at most the least
// upper one; the m tried are the nearest to keep * 65536 / (255*255) and then
// those further off on either side. The form found gives every input its
// table value, as the bounds are the table's values. (Over every colour, alpha
// and opacity an image pixel can have, one is found within 64 of the nearest
// m; when none is, the row keeps its tables.)
bool formFor(const std::uint8_t (&table)[256], int keep, std::uint16_t& multiplier, std::uint16_t& bias) {
    const auto floorOf256th = [](long long n) { return n >= 0 ? n / 256 : -((-n + 255) / 256); };
    const long long nearest = (static_cast<long long>(keep) * 65536 + blendScale / 2) / blendScale;
    for (long long off = 0; off <= 128; ++off) {
        const long long m = nearest + (off % 2 ? -(off + 1) / 2 : off / 2);
        if (m < 0 || m > 65535) continue;
        long long least = 0, most = 65535;  // the b that fit so far, both included
        for (long long d = 0; d < 256 && least <= most; ++d) {
            const long long low = table[d] * 65536LL - d * m;  // 256 * b from low to low + 65535
            least = std::max(least, floorOf256th(low + 255));
            most = std::min(most, floorOf256th(low + 65535));
        }
        if (least <= most) {
            multiplier = static_cast<std::uint16_t>(m);
            bias = static_cast<std::uint16_t>(least);
            return true;
        }
    }
    return false;
}

// A uniform row over four-byte pixels, four at a time (16 bytes), as far as
// whole fours go; returns how many pixels it did and sets `changed` when any
// value changed. Each byte d is widened to d << 8 in a 16-bit lane, so the
// unsigned multiply-high gives floor(d * m / 256); with the whole b added and
// shifted down by 8 that is (d * m + 256 * b) >> 16 (the floor taken first
// loses nothing), and the sum stays below 65536 as the result is at most 255.
// The fourth bytes go through m = 65535, b = 255, which gives every d back:
// (d * 65535 + 255 * 256) >> 16 = d.
int blendFours(std::uint8_t* dst, int width, const std::uint16_t (&multiplier)[3], const std::uint16_t (&bias)[3],
               bool& changed) {
    auto lanes = [](const std::uint16_t (&channels)[3], std::uint16_t fourth) {
        const auto c = [&](int i) { return static_cast<short>(channels[i]); };
        const auto f = static_cast<short>(fourth);
        return _mm_setr_epi16(c(0), c(1), c(2), f, c(0), c(1), c(2), f);
    };
    const __m128i m = lanes(multiplier, 65535), b = lanes(bias, 255), zero = _mm_setzero_si128();
    __m128i differences = zero;
    int col = 0;
    for (; col + 4 <= width; col += 4, dst += 16) {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, old), m), b), 8);
        const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, old), m), b), 8);
        const __m128i now = _mm_packus_epi16(low, high);
        differences = _mm_or_si128(differences, _mm_xor_si128(now, old));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), now);
    }
    changed = _mm_movemask_epi8(_mm_cmpeq_epi8(differences, zero)) != 0xFFFF;
    return col;
}

#endif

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
#if defined(__SSE2__)
            const int keep = blendScale - first[3] * opacity_;
            plan.formed = true;
            for (int c = 0; c < 3; ++c)
                plan.formed = plan.formed && formFor(plan.table[c], keep, plan.multiplier[c], plan.bias[c]);
#endif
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
    bool changed = false;
#if defined(__SSE2__)
    if (plan.formed && step == 4) {
        col = blendFours(dst, o.width, plan.multiplier, plan.bias, changed);
        dst += static_cast<std::size_t>(col) * 4;
    }
#endif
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
    return changed || differences != 0;
}

}  // namespace kestomat
