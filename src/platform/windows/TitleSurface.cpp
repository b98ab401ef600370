// The title surface (TitleSurface.h).

#include "platform/windows/TitleSurface.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kestomat {

namespace {

constexpr D3DFORMAT desktopFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};

// The pixel format of a back buffer in a desktop format we can fill.
bool pixelFormatOf(D3DFORMAT format, PixelFormat& pixelFormat) {
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: pixelFormat = PixelFormat::xrgb8888; return true;
    case D3DFMT_R5G6B5: pixelFormat = PixelFormat::rgb565; return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: pixelFormat = PixelFormat::xrgb1555; return true;
    default: return false;
    }
}

std::string hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

// The desktop's current pixel format, when the picture can be stored in it; a
// trace when not.
bool TitleSurface::desktopFormat(D3DFORMAT& format, PixelFormat& pixelFormat) {
    D3DDISPLAYMODE desktop{};
    const HRESULT asked = direct3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop);
    if (FAILED(asked)) {
        owner_.traceFailure("the desktop's display mode could not be read: " + hex(asked));
        return false;
    }
    if (!pixelFormatOf(desktop.Format, pixelFormat)) {
        owner_.traceFailure("the desktop's pixel format (Direct3D format " + std::to_string(desktop.Format) +
                            ") is none the picture can be stored in");
        return false;
    }
    format = desktop.Format;
    return true;
}

bool TitleSurface::prepareDirect3D() {
    if (!direct3d_) direct3d_ = createDirect3D();
    if (!direct3d_) return false;
    for (D3DFORMAT format : desktopFormats)
        if (direct3d_->GetAdapterModeCount(D3DADAPTER_DEFAULT, format) > 0) return true;
    return false;
}

bool TitleSurface::open(HWND window, int width, int height) {
    if (device_ || !window || width <= 0 || height <= 0) return false;
    window_ = window;
    // The window's first erase, asked for when it was shown, is done now, while
    // there is no device yet (from now on nothing is erased), and handed to
    // the system well before the first present.
    RedrawWindow(window_, nullptr, nullptr, RDW_ERASENOW);
    GdiFlush();
    presentParameters_ = D3DPRESENT_PARAMETERS{};
    presentParameters_.BackBufferWidth = static_cast<UINT>(width);
    presentParameters_.BackBufferHeight = static_cast<UINT>(height);
    open_ = createDevice();
    return open_;
}

// A device on the launcher window for the buffer size in presentParameters_,
// in the desktop's current format, its back buffer black.
bool TitleSurface::createDevice() {
    if (!direct3d_) return false;
    D3DFORMAT format{};
    PixelFormat pixelFormat{};
    if (!desktopFormat(format, pixelFormat)) return false;

    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = presentParameters_.BackBufferWidth;
    parameters.BackBufferHeight = presentParameters_.BackBufferHeight;
    parameters.BackBufferFormat = format;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;  // the buffer survives presenting
    parameters.hDeviceWindow = window_;
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;

    // The device window is the launcher window itself: its whole client area
    // is the drawing area, and drawing on the window lands over it.
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS asked = parameters;
    const HRESULT created =
        direct3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &asked, &device);
    if (FAILED(created) || !device) {
        owner_.traceFailure("no Direct3D device for the window: " + hex(created));
        return false;
    }
    device_ = device;
    presentParameters_ = parameters;
    backBufferFormat_ = pixelFormat;
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    return true;
}

void TitleSurface::upload(const Image& picture) {
    if (!device_ || picture.absent()) return;
    if (picture.bytesPerPixel != 3 && picture.bytesPerPixel != 4) return;
    keptPicture_ = &picture;
    fillBackBuffer();
}

// The kept picture, on black, goes to the back buffer through a system-memory
// surface.
bool TitleSurface::fillBackBuffer() {
    if (!keptPicture_) return false;
    const UINT width = presentParameters_.BackBufferWidth;
    const UINT height = presentParameters_.BackBufferHeight;
    IDirect3DSurface9* staging = nullptr;
    if (FAILED(device_->CreateOffscreenPlainSurface(width, height, presentParameters_.BackBufferFormat,
                                                    D3DPOOL_SYSTEMMEM, &staging, nullptr)) ||
        !staging)
        return false;

    bool filled = false;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(staging->LockRect(&locked, nullptr, 0))) {
        auto* rows = static_cast<std::uint8_t*>(locked.pBits);
        const auto pitch = static_cast<std::size_t>(locked.Pitch);
        std::memset(rows, 0, pitch * height);
        storePicture(backBufferFormat_, *keptPicture_, rows, pitch, static_cast<int>(width), static_cast<int>(height));
        staging->UnlockRect();

        IDirect3DSurface9* backBuffer = nullptr;
        if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
            POINT origin{0, 0};
            filled = SUCCEEDED(device_->UpdateSurface(staging, nullptr, backBuffer, &origin));
            backBuffer->Release();
        }
    }
    staging->Release();
    return filled;
}

// While the surface can show the picture, nothing is erased (WM_ERASEBKGND):
// the present covers the whole client area, and under the desktop compositor
// an erase (GDI) may reach the screen after the present (Direct3D) and stay
// there until the next repaint. The whole back buffer is presented, unless a
// lost device is being brought back: then the window keeps what it showed
// until the refill repaints it.
bool TitleSurface::paint(HWND window) {
    if (erasesBackground()) return false;
    PAINTSTRUCT painting;
    BeginPaint(window, &painting);
    present();
    EndPaint(window, &painting);
    return true;
}

// The device window is the window itself, so the drawing area already is the
// whole client area; the buffer is shown again at its new size.
bool TitleSurface::resized() {
    if (!device_) return false;
    present();
    return true;
}

void TitleSurface::present() {
    if (!device_ || recovery_.recovering()) return;
    // GDI drawing on the window so far (the ticker's) is handed to the system
    // before the present, so that at least this thread submits them in order.
    GdiFlush();
    const HRESULT result = device_->Present(nullptr, nullptr, nullptr, nullptr);
    if (SUCCEEDED(result)) {
        if (presentations_++ == 0) owner_.titleFirstPresented();
        recovery_.presented();
        return;
    }
    if (result == D3DERR_DEVICELOST) {
        owner_.traceFailure("the Direct3D device was lost");
        recovery_.deviceLost(owner_.elapsedMs());
    } else {
        // Any other failure (the driver's internal error, out of memory, an
        // invalid call, E_FAIL...): the device is not to be trusted, a new one is made.
        owner_.traceFailure("the Direct3D device broke: " + hex(result));
        recovery_.deviceBroken(owner_.elapsedMs());
    }
    goOnWithoutPictureWhenGivenUp();
}

// Once the recovery has given the picture up: the device goes, the window
// erases its background again, and nothing more is tried.
void TitleSurface::goOnWithoutPictureWhenGivenUp() {
    if (!recovery_.withoutPicture() || givenUp_) return;
    givenUp_ = true;
    owner_.traceFailure("the Direct3D picture could not be brought back; going on without it");
    owner_.titleGivenUp();
    releaseDevice();
    InvalidateRect(window_, nullptr, TRUE);
}

void TitleSurface::recoverWhenDue() {
    if (recovery_.recovering()) recover();
}

// One step of bringing a lost surface back, when one is due. Called from the
// event wait, so it runs on every pass and between the window's messages. The
// next step is spaced from the end of this one: making a device can be slow.
void TitleSurface::recover() {
    const std::int32_t now = owner_.elapsedMs();
    const RecoveryStep step = recovery_.due(now);
    if (step != RecoveryStep::recreate && step != RecoveryStep::none && !device_) {
        recovery_.deviceBroken(now);
        goOnWithoutPictureWhenGivenUp();
        return;
    }
    switch (step) {
    case RecoveryStep::none:
        return;
    case RecoveryStep::check:
        recovery_.checked(deviceCondition(), owner_.elapsedMs());
        break;
    case RecoveryStep::reset: {
        // In the desktop's format of now: it may have changed while the device
        // was lost, and the refill stores the kept picture in it.
        D3DFORMAT format{};
        PixelFormat pixelFormat{};
        if (!desktopFormat(format, pixelFormat)) {
            recovery_.resetDone(false, owner_.elapsedMs());
            break;
        }
        D3DPRESENT_PARAMETERS parameters = presentParameters_;
        parameters.BackBufferFormat = format;
        const HRESULT reset = device_->Reset(&parameters);
        if (FAILED(reset)) {
            owner_.traceFailure("resetting the Direct3D device failed: " + hex(reset));
        } else {
            presentParameters_.BackBufferFormat = format;
            backBufferFormat_ = pixelFormat;
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        }
        recovery_.resetDone(SUCCEEDED(reset), owner_.elapsedMs());
        break;
    }
    case RecoveryStep::refill: {
        const bool filled = fillBackBuffer();
        if (!filled) owner_.traceFailure("filling the Direct3D back buffer again failed");
        recovery_.refillDone(filled, owner_.elapsedMs());
        // The window paints itself, which presents the buffer that is back.
        if (filled) InvalidateRect(window_, nullptr, FALSE);
        break;
    }
    case RecoveryStep::recreate:
        releaseDevice();
        direct3d_ = createDirect3D();
        recovery_.recreateDone(createDevice(), owner_.elapsedMs());
        break;
    }
    goOnWithoutPictureWhenGivenUp();
}

DeviceCondition TitleSurface::deviceCondition() {
    switch (device_->TestCooperativeLevel()) {
    case D3D_OK: return DeviceCondition::usable;
    case D3DERR_DEVICELOST: return DeviceCondition::lost;
    case D3DERR_DEVICENOTRESET: return DeviceCondition::resettable;
    default: return DeviceCondition::broken;
    }
}

void TitleSurface::releaseDevice() {
    if (device_) {
        device_->Release();
        device_ = nullptr;
    }
    if (direct3d_) {
        direct3d_->Release();
        direct3d_ = nullptr;
    }
}

void TitleSurface::release() {
    releaseDevice();
    keptPicture_ = nullptr;
    open_ = false;
    window_ = nullptr;
}

}  // namespace kestomat
