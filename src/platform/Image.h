#pragma once
// A picture or off-screen image in memory: 8-bit channels, blue first.
// Three bytes a pixel (B, G, R) or four (B, G, R, A with straight alpha),
// rows top first, no padding between rows. An image with no pixels is
// "absent": it draws nothing and blends nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestomat {

struct Image {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;  // 3 (BGR) or 4 (BGRA)
    std::vector<std::uint8_t> pixels;

    Image() = default;
    Image(int w, int h, int bpp, std::uint8_t fill = 0)
        : width(w), height(h), bytesPerPixel(bpp),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(bpp), fill) {}

    bool absent() const { return pixels.empty(); }
    std::size_t stride() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel); }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    std::uint8_t* at(int x, int y) { return row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel); }
    const std::uint8_t* at(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel); }
};

// Rows `first` up to `first + count - 1` of an image; none when count is 0.
struct RowSpan {
    int first = 0;
    int count = 0;

    bool empty() const { return count <= 0; }
    // The fewest rows that hold both spans.
    RowSpan joined(RowSpan other) const {
        if (empty()) return other;
        if (other.empty()) return *this;
        const int top = first < other.first ? first : other.first;
        const int end = first + count > other.first + other.count ? first + count : other.first + other.count;
        return {top, end - top};
    }
};

}  // namespace kestomat
