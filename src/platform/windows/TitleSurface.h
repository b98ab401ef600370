#pragma once
// The title surface: a Direct3D 9 device on the launcher window itself, its
// back buffer holding the picture, presented on repaint and size change only.
// A device the system takes away is brought back, or replaced, as
// SurfaceRecovery decides; the picture is kept here to fill it again, in the
// desktop's pixel format of the moment (it may have changed while the device
// was lost). Every failed present counts: lost, it is brought back; any other
// result, it is replaced; and each leaves a trace.
//
// It owns the Direct3D object and device, the picture's place in them and
// the recovery; the window stays its owner's. What the owner needs to know
// (the title presented for the first time, or given up) it is told through
// TitleSurfaceOwner, which also gives the surface its trace and its clock.
//
// Used on the launcher's thread only: by the adapter's Platform operations,
// the window procedure and the event wait.

#include <cstdint>
#include <string>

#include "platform/Image.h"
#include "platform/PixelFormats.h"
#include "platform/SurfaceRecovery.h"
#include "platform/windows/SystemLibraries.h"

namespace kestomat {

class TitleSurfaceOwner {
public:
    // The title reached the window for the first time.
    virtual void titleFirstPresented() = 0;
    // The recovery gave the picture up: the device is gone, and the window
    // erases its background again from now on.
    virtual void titleGivenUp() = 0;
    // One line for whoever looks into what the user is not told.
    virtual void traceFailure(const std::string& line) = 0;
    // The launcher's millisecond clock.
    virtual std::int32_t elapsedMs() = 0;

protected:
    ~TitleSurfaceOwner() = default;
};

class TitleSurface {
public:
    explicit TitleSurface(TitleSurfaceOwner& owner) : owner_(owner) {}
    ~TitleSurface() { release(); }
    TitleSurface(const TitleSurface&) = delete;
    TitleSurface& operator=(const TitleSurface&) = delete;

    // Makes the Direct3D object, when there is none yet; true when the
    // adapter has display modes in a desktop format the picture can be
    // stored in.
    bool prepareDirect3D();

    // A device on `window` with a black back buffer of width x height, in the
    // desktop's format. False when the surface is open already, there is no
    // window, the size is empty, or no device can be made (traced).
    bool open(HWND window, int width, int height);

    // Keeps `picture` (3 or 4 bytes a pixel; its owner keeps it alive) and
    // fills the back buffer with it, on black. Shows nothing.
    void upload(const Image& picture);

    // How many presents have worked so far.
    unsigned presentations() const { return presentations_; }

    // For the window procedure. Whether the window's background is erased:
    // only while there is no picture to show (no surface yet, or given up).
    bool erasesBackground() const { return !open_ || givenUp_; }
    // WM_PAINT: presents the whole back buffer and validates the window;
    // false, doing nothing, while the background is erased instead.
    bool paint(HWND window);
    // WM_SIZE, not minimised: shows the buffer again; false without a device.
    bool resized();

    // For the event wait: one step of bringing a lost device back, when one
    // is due.
    void recoverWhenDue();

    // Releases the device and the Direct3D object and forgets the picture.
    void release();

private:
    bool desktopFormat(D3DFORMAT& format, PixelFormat& pixelFormat);
    bool createDevice();
    bool fillBackBuffer();
    void present();
    void recover();
    void goOnWithoutPictureWhenGivenUp();
    DeviceCondition deviceCondition();
    void releaseDevice();

    TitleSurfaceOwner& owner_;
    HWND window_ = nullptr;
    IDirect3D9* direct3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS presentParameters_{};
    PixelFormat backBufferFormat_ = PixelFormat::xrgb8888;
    // The picture in the back buffer, kept so that a device that was reset or
    // made anew can be filled again.
    const Image* keptPicture_ = nullptr;
    unsigned presentations_ = 0;
    SurfaceRecovery recovery_;
    bool open_ = false;     // open made a device; the window is erased no more
    bool givenUp_ = false;  // the recovery gave up: no device, the window erased again
};

}  // namespace kestomat
