// GDI: images copied onto the window, fonts, text measurement and text coverage.

#include "platform/windows/WindowsPlatform.h"

#include <algorithm>
#include <cstring>

#include "platform/windows/Utf16.h"

namespace kestomat {

// Made at the first use (the ticker's first pass, once the title shows), not
// at start-up: the first GDI call that needs the display starts its driver
// (under Wine 20-30 ms), and Direct3D's creation, which start-up makes
// anyway, starts it on its own.
HDC WindowsPlatform::memoryDc() {
    if (!memoryDc_) {
        memoryDc_ = CreateCompatibleDC(nullptr);
        if (memoryDc_) {
            memoryDcBitmap_ = GetCurrentObject(memoryDc_, OBJ_BITMAP);
            memoryDcFont_ = GetCurrentObject(memoryDc_, OBJ_FONT);
        }
    }
    return memoryDc_;
}

namespace {

// A 32-bit top-down DIB's description: rows of width * 4 bytes (B, G, R, X),
// the top row first.
BITMAPINFO topDown32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace

bool WindowsPlatform::makeDib(DibSection& dib, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const BITMAPINFO info = topDown32(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memoryDc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return false;
    }
    dib.bitmap = bitmap;
    dib.bits = static_cast<std::uint8_t*>(bits);
    dib.width = width;
    dib.height = height;
    return true;
}

void WindowsPlatform::releaseDib(DibSection& dib) {
    if (dib.bitmap) DeleteObject(dib.bitmap);
    dib = DibSection{};
}

// The image's pixels go to the window straight from its memory, as a 32-bit
// top-down DIB: under Wine that costs the launcher a few per cent less of a
// core than a copy into a DIB section and a BitBlt from it (its X server
// about the same), and on Windows it spares the copy. GDI ignores the fourth
// byte of a 32-bit BI_RGB pixel, so a four-byte image goes as it is; a
// three-byte one is widened first. Every draw sends all of the image's rows,
// whatever changed: the window may have been painted over since the last one
// (an erase while the surface cannot show the title).
void WindowsPlatform::drawOnWindow(const Image& image, int x, int y, RowSpan /*changed*/) {
    if (!window_ || image.absent()) return;
    if (image.bytesPerPixel != 3 && image.bytesPerPixel != 4) return;
    const void* bits = image.pixels.data();
    if (image.bytesPerPixel == 3) {
        widened_.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
        const std::uint8_t* in = image.pixels.data();
        for (std::uint32_t& out : widened_) {
            out = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                  static_cast<std::uint32_t>(in[2]) << 16;
            in += 3;
        }
        bits = widened_.data();
    }

    const BITMAPINFO info = topDown32(image.width, image.height);
    // One draw onto the client area; the window's DC clips it there.
    HDC windowDc = GetDC(window_);
    if (!windowDc) return;
    SetDIBitsToDevice(windowDc, x, y, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height), 0, 0, 0,
                      static_cast<UINT>(image.height), bits, &info, DIB_RGB_COLORS);
    ReleaseDC(window_, windowDc);
}

FontRegistration WindowsPlatform::registerFont(const std::string& fileName) {
    const std::wstring wideName = toUtf16(fileName);
    const int added = AddFontResourceW(wideName.c_str());
    const SystemError error = added == 0 ? GetLastError() : 0;
    // Every top-level window hears of it, but none is waited for: a program
    // that has stopped answering must not hold the launcher's start-up.
    if (!SendNotifyMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0))
        traceFailure("the other windows could not be told of the new font: error " + std::to_string(GetLastError()));
    return {added, error};
}

// Read once, at the first call (the ticker's first pass): see memoryDc().
int WindowsPlatform::displayDpiY() {
    if (dpiY_ == 0) {
        dpiY_ = defaultDpiY;
        if (HDC screen = GetDC(nullptr)) {
            const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
            if (dpi > 0) dpiY_ = dpi;
            ReleaseDC(nullptr, screen);
        }
    }
    return dpiY_;
}

FontId WindowsPlatform::createFont(const FontRequest& request) {
    const std::wstring face = toUtf16(request.face);
    HFONT font = CreateFontW(-request.characterHeightPx, request.width, 0, 0, request.weight,
                             request.italic ? TRUE : FALSE, request.underline ? TRUE : FALSE,
                             request.strikeOut ? TRUE : FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, request.proofQuality ? PROOF_QUALITY : DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    if (!font) return 0;
    fonts_.push_back(font);
    return reinterpret_cast<FontId>(font);
}

// FontId 0, or one we did not make, stands for the system font.
HFONT WindowsPlatform::fontFor(FontId font) const {
    const auto wanted = reinterpret_cast<HFONT>(font);
    if (font != 0 && std::find(fonts_.begin(), fonts_.end(), wanted) != fonts_.end()) return wanted;
    return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

int WindowsPlatform::measureText(FontId font, const std::string& text) {
    if (!memoryDc()) return 0;
    const std::wstring wide = toUtf16(text);
    if (wide.empty()) return 0;
    SelectObject(memoryDc_, fontFor(font));
    SIZE size{};
    const BOOL measured = GetTextExtentPoint32W(memoryDc_, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(memoryDc_, memoryDcFont_);
    return measured ? static_cast<int>(size.cx) : 0;
}

Image WindowsPlatform::renderTextCoverage(FontId font, const std::string& text) {
    if (!memoryDc()) return {};
    const std::wstring wide = toUtf16(text);
    const int width = measureText(font, text);

    SelectObject(memoryDc_, fontFor(font));
    TEXTMETRICW metrics{};
    const int height = GetTextMetricsW(memoryDc_, &metrics) ? static_cast<int>(metrics.tmHeight) : 0;
    SelectObject(memoryDc_, memoryDcFont_);
    // The text is rendered once, so its bitmap lives only for this call.
    DibSection textDib;
    if (width <= 0 || height <= 0 || !makeDib(textDib, width, height)) return Image{};

    // White on opaque black: each channel of the result is the coverage.
    std::memset(textDib.bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    SelectObject(memoryDc_, textDib.bitmap);
    SelectObject(memoryDc_, fontFor(font));
    SetTextAlign(memoryDc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    SetTextColor(memoryDc_, RGB(255, 255, 255));
    SetBkColor(memoryDc_, RGB(0, 0, 0));
    SetBkMode(memoryDc_, OPAQUE);
    TextOutW(memoryDc_, 0, 0, wide.c_str(), static_cast<int>(wide.size()));
    GdiFlush();
    SelectObject(memoryDc_, memoryDcFont_);
    SelectObject(memoryDc_, memoryDcBitmap_);

    Image coverage(width, height, 3);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = textDib.bits + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4u;
        std::uint8_t* out = coverage.row(row);
        for (int column = 0; column < width; ++column) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            in += 4;
            out += 3;
        }
    }
    releaseDib(textDib);
    return coverage;
}

void WindowsPlatform::releaseImages() {
    widened_ = {};
}

void WindowsPlatform::releaseFonts() {
    if (memoryDc_) {
        SelectObject(memoryDc_, memoryDcFont_);
        DeleteDC(memoryDc_);
        memoryDc_ = nullptr;
    }
    for (HFONT font : fonts_) DeleteObject(font);
    fonts_.clear();
}

}  // namespace kestomat
