// The title surface: a Direct3D 9 device on the launcher window, its back
// buffer holding the picture, presented on repaint and size change only.

#include "platform/windows/WindowsPlatform.h"

#include <algorithm>
#include <cstring>

namespace kestomat {

namespace {

// Keeps the picture twice, in system memory (backBufferCopy_) and in the device's back buffer,
// because a device reset discards the second. initDrawingEnvironment must have made the Direct3D
// object before openSurface fixes the buffer's size and format; uploadToSurface then converts a
// picture into the copy and sends it on. presentSurface shows the buffer and sets deviceLost_ when
// the device is lost. From then on both presentSurface and recoverLostSurface go through
// resetDevice, which clears the flag.
constexpr D3DFORMAT desktopFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};

// Bytes a pixel of a back buffer format we can fill, 0 for any other.
int bytesPerPixelOf(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return 2;
    // Zero makes openSurface refuse the desktop format, so storePixel is not reached with a format
    // it cannot store.
    default:
        return 0;
    }
}

// One pixel from blue, green, red into the buffer format, stored little-endian.
void storePixel(D3DFORMAT format, std::uint8_t* out, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    switch (format) {
    case D3DFMT_R5G6B5: {
        // Keeps the top 5, 6 and 5 bits: red 255, green 128, blue 0 gives 0xF800 + 0x0400 =
        // 0xFC00, stored as the bytes 00 FC.
        const unsigned value = ((red >> 3u) << 11u) | ((green >> 2u) << 5u) | (blue >> 3u);
        out[0] = static_cast<std::uint8_t>(value & 0xFFu);
        out[1] = static_cast<std::uint8_t>(value >> 8u);
        break;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        // The top bit is alpha in A1R5G5B5 and unused in X1R5G5B5, so setting it serves both;
        // black becomes 0x8000.
        const unsigned value = 0x8000u | ((red >> 3u) << 10u) | ((green >> 3u) << 5u) | (blue >> 3u);
        out[0] = static_cast<std::uint8_t>(value & 0xFFu);
        out[1] = static_cast<std::uint8_t>(value >> 8u);
        break;
    }
    default:
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        out[3] = 0xFF;
        break;
    }
}

}  // namespace

bool WindowsPlatform::initDrawingEnvironment() {
    if (!direct3d_) direct3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d_) return false;
    // One format with a display mode is enough here; the format the desktop really uses is checked
    // in openSurface.
    for (D3DFORMAT format : desktopFormats)
        if (direct3d_->GetAdapterModeCount(D3DADAPTER_DEFAULT, format) > 0) return true;
    return false;
}

bool WindowsPlatform::openSurface(int width, int height) {
    if (device_) return false;
    if (!direct3d_ || !window_ || width <= 0 || height <= 0) return false;

    D3DDISPLAYMODE desktop{};
    if (FAILED(direct3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) return false;
    const int bytesPerPixel = bytesPerPixelOf(desktop.Format);
    if (bytesPerPixel == 0) return false;

    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = static_cast<UINT>(width);
    parameters.BackBufferHeight = static_cast<UINT>(height);
    parameters.BackBufferFormat = desktop.Format;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;  // the buffer survives presenting
    parameters.hDeviceWindow = window_;
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;

    // The device window is the launcher window itself: its whole client area
    // is the drawing area, and drawing on the window lands over it.
    IDirect3DDevice9* device = nullptr;
    // CreateDevice may write to the structure it is given, so it gets a copy and the values asked
    // for are kept for a later reset.
    D3DPRESENT_PARAMETERS asked = parameters;
    // Without D3DCREATE_FPU_PRESERVE, Direct3D 9 may switch the calling thread's floating-point
    // unit to single precision. The members are set only after success, so a failed open leaves
    // device_ null.
    if (FAILED(direct3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &asked,
                                       &device)) ||
        !device)
        return false;

    device_ = device;
    presentParameters_ = parameters;
    backBufferBytesPerPixel_ = bytesPerPixel;
    backBufferCopy_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                               static_cast<std::size_t>(bytesPerPixel),
                           0);
    // Zeroed bytes are not what storePixel writes for black (the fourth byte is 0xFF, or the top
    // bit is set), so the copy is filled pixel by pixel.
    for (std::size_t i = 0; i < backBufferCopy_.size(); i += static_cast<std::size_t>(bytesPerPixel))
        storePixel(desktop.Format, &backBufferCopy_[i], 0, 0, 0);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    return true;
}

void WindowsPlatform::uploadToSurface(const Image& picture) {
    if (!device_ || picture.absent()) return;
    if (picture.bytesPerPixel != 3 && picture.bytesPerPixel != 4) return;

    const int bufferWidth = static_cast<int>(presentParameters_.BackBufferWidth);
    const int bufferHeight = static_cast<int>(presentParameters_.BackBufferHeight);
    // The picture is cropped, not scaled: of 800x600 in a 640x480 buffer, the upper left 640x480
    // shows. Around a smaller picture the copy keeps what it held before.
    const int width = std::min(picture.width, bufferWidth);
    const int height = std::min(picture.height, bufferHeight);
    const std::size_t bufferStride =
        static_cast<std::size_t>(bufferWidth) * static_cast<std::size_t>(backBufferBytesPerPixel_);

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = picture.row(y);
        std::uint8_t* out = backBufferCopy_.data() + static_cast<std::size_t>(y) * bufferStride;
        for (int x = 0; x < width; ++x) {
            // Source pixels are read as blue, green, red; a fourth byte is skipped, not blended.
            storePixel(presentParameters_.BackBufferFormat, out, in[0], in[1], in[2]);
            in += picture.bytesPerPixel;
            out += backBufferBytesPerPixel_;
        }
    }
    copyToBackBuffer();
}

// The kept copy goes to the back buffer through a system-memory surface.
bool WindowsPlatform::copyToBackBuffer() {
    const UINT width = presentParameters_.BackBufferWidth;
    const UINT height = presentParameters_.BackBufferHeight;
    const D3DFORMAT format = presentParameters_.BackBufferFormat;

    IDirect3DSurface9* staging = nullptr;
    // UpdateSurface copies only from system memory to default-pool memory and does not convert,
    // hence this pool and the back buffer's own format.
    if (FAILED(device_->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &staging, nullptr)) ||
        !staging)
        return false;

    bool copied = false;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(staging->LockRect(&locked, nullptr, 0))) {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(backBufferBytesPerPixel_);
        // Copied row by row because the surface's pitch may exceed rowBytes, while the kept copy
        // has no padding.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * static_cast<std::size_t>(locked.Pitch),
                        backBufferCopy_.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        staging->UnlockRect();

        IDirect3DSurface9* backBuffer = nullptr;
        if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
            POINT origin{0, 0};
            copied = SUCCEEDED(device_->UpdateSurface(staging, nullptr, backBuffer, &origin));
            // GetBackBuffer added a reference; one left behind would make a later Reset fail.
            backBuffer->Release();
        }
    }
    staging->Release();
    return copied;
}

void WindowsPlatform::presentSurface() {
    if (!device_) return;
    if (deviceLost_ && !resetDevice()) return;
    HRESULT result = device_->Present(nullptr, nullptr, nullptr, nullptr);
    if (result == D3DERR_DEVICELOST) {
        deviceLost_ = true;
        // Tried once more at once; if the reset is not possible yet, deviceLost_ stays set for the
        // next call.
        if (resetDevice()) result = device_->Present(nullptr, nullptr, nullptr, nullptr);
    }
    if (SUCCEEDED(result)) ++presentations_;
}

// A lost device can be reset once the system lets it; its buffer is then
// filled again from the kept copy.
bool WindowsPlatform::resetDevice() {
    // D3D_OK needs no reset, D3DERR_DEVICENOTRESET means one is possible now, and on any other
    // state the caller has to try again later.
    const HRESULT state = device_->TestCooperativeLevel();
    if (state == D3D_OK) {
        deviceLost_ = false;
        return true;
    }
    if (state != D3DERR_DEVICENOTRESET) return false;
    D3DPRESENT_PARAMETERS parameters = presentParameters_;
    if (FAILED(device_->Reset(&parameters))) return false;
    deviceLost_ = false;
    // Reset leaves the buffer's contents undefined, so it is blackened before the copy goes back
    // in.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    copyToBackBuffer();
    return true;
}

// Called from the event wait while the device is lost: once it is back, the
// window is asked to repaint, which presents the restored buffer.
void WindowsPlatform::recoverLostSurface() {
    if (device_ && deviceLost_ && resetDevice() && window_) InvalidateRect(window_, nullptr, FALSE);
}

unsigned WindowsPlatform::surfacePresentations() {
    return presentations_;
}

void WindowsPlatform::releaseSurface() {
    if (device_) {
        device_->Release();
        device_ = nullptr;
    }
    // With the Direct3D object gone too, initDrawingEnvironment has to run again before another
    // openSurface.
    if (direct3d_) {
        direct3d_->Release();
        direct3d_ = nullptr;
    }
    deviceLost_ = false;
    backBufferCopy_.clear();
    // clear() alone keeps the vector's memory allocated; this asks for it to be given back.
    backBufferCopy_.shrink_to_fit();
}

}  // namespace kestomat
