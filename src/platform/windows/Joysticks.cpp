// Other joysticks and pads through DirectInput 8: the attached game
// controllers that XInput does not read, each one's first two buttons, read
// non-exclusively and only while the window is in front.
//
// A controller that XInput reads shows "IG_" in its device path; it is left to
// XInput, so that no pad is read twice.
//
// Listing the controllers is slow (25-120 ms under Wine 8, which goes through
// the system's device lists every time), so it waits until the title has been
// presented or given up (GamePads.cpp): start-up does not pay for it. It is
// done again after the system announces a device change (WM_DEVICECHANGE,
// which every top-level window receives; Window.cpp). With no controller
// attached, a pass asks nothing.
//
// Known limits: listing again stalls that one pass as long as the listing
// takes; a controller that is not announced by a device change is not found
// after the first listing.

#include "platform/windows/WindowsPlatform.h"

#include <algorithm>

namespace kestomat {

namespace {

// Joysticks' pad ids have the top bit set; the rest is their instance GUID
// folded (FNV-1a), so an id stays the same while its controller stays attached.
constexpr std::uint64_t joystickTag = std::uint64_t{1} << 63;

std::uint64_t joystickPadId(const GUID& instance) {
    std::uint64_t hash = 14695981039346656037u;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&instance);
    for (std::size_t i = 0; i < sizeof instance; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211u;
    }
    return joystickTag | (hash >> 1);
}

// The system's code for a controller that is no longer plugged in (a bare
// unsigned number in the headers).
constexpr HRESULT unplugged = static_cast<HRESULT>(DIERR_UNPLUGGED);

BOOL CALLBACK addAttached(const DIDEVICEINSTANCEW* device, void* attached) {
    static_cast<std::vector<GUID>*>(attached)->push_back(device->guidInstance);
    return DIENUM_CONTINUE;
}

// Whether XInput reads this controller: its device path holds "IG_" (in any case).
bool readByXInput(IDirectInputDevice8W* device) {
    DIPROPGUIDANDPATH property{};
    property.diph.dwSize = sizeof property;
    property.diph.dwHeaderSize = sizeof property.diph;
    property.diph.dwHow = DIPH_DEVICE;
    if (FAILED(device->GetProperty(DIPROP_GUIDANDPATH, &property.diph))) return false;
    const wchar_t* path = property.wszPath;
    for (std::size_t i = 0; i + 2 < MAX_PATH && path[i] && path[i + 1]; ++i)
        if ((path[i] | 0x20) == L'i' && (path[i + 1] | 0x20) == L'g' && path[i + 2] == L'_') return true;
    return false;
}

void closeJoystick(IDirectInputDevice8W* device) {
    device->Unacquire();
    device->Release();
}

// Reads the device's state, acquiring it again when the system took it away
// (the window went to the back and came to the front again).
HRESULT readJoystick(IDirectInputDevice8W* device, DIJOYSTATE& state) {
    HRESULT result = device->Poll();
    if (SUCCEEDED(result)) result = device->GetDeviceState(sizeof state, &state);
    if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
        result = device->Acquire();
        if (SUCCEEDED(result)) result = device->Poll();
        if (SUCCEEDED(result)) result = device->GetDeviceState(sizeof state, &state);
    }
    return result;
}

PadButtons joystickButtons(const DIJOYSTATE& state) {
    PadButtons held = 0;
    if (state.rgbButtons[0] & 0x80) held |= padButtonBit(PadButton::first);
    if (state.rgbButtons[1] & 0x80) held |= padButtonBit(PadButton::second);
    return held;
}

}  // namespace

void WindowsPlatform::readJoysticks(PadStates& pads) {
    if (!directInput_ || !window_) return;
    if (joysticksListed_ ? devicesChanged_ : startUpShown()) listJoysticks();

    for (auto joystick = joysticks_.begin(); joystick != joysticks_.end();) {
        DIJOYSTATE state{};
        const HRESULT result = readJoystick(joystick->device, state);
        if (result == unplugged) {
            closeJoystick(joystick->device);
            joystick = joysticks_.erase(joystick);
            continue;
        }
        if (SUCCEEDED(result)) pads.push_back({joystick->pad, joystickButtons(state)});
        ++joystick;
    }
}

void WindowsPlatform::listJoysticks() {
    joysticksListed_ = true;
    devicesChanged_ = false;
    std::vector<GUID> attached;
    if (FAILED(directInput_->EnumDevices(DI8DEVCLASS_GAMECTRL, addAttached, &attached, DIEDFL_ATTACHEDONLY))) return;

    std::vector<Joystick> listed;
    for (const GUID& instance : attached) {
        const auto known = std::find_if(joysticks_.begin(), joysticks_.end(), [&instance](const Joystick& joystick) {
            return IsEqualGUID(joystick.instance, instance);
        });
        if (known != joysticks_.end()) {
            listed.push_back(*known);
            known->device = nullptr;  // kept
        } else if (IDirectInputDevice8W* device = openJoystick(instance)) {
            listed.push_back({instance, joystickPadId(instance), device});
        }
    }
    for (const Joystick& gone : joysticks_)
        if (gone.device) closeJoystick(gone.device);
    joysticks_ = std::move(listed);
}

IDirectInputDevice8W* WindowsPlatform::openJoystick(const GUID& instance) {
    IDirectInputDevice8W* device = nullptr;
    if (FAILED(directInput_->CreateDevice(instance, &device, nullptr)) || !device) return nullptr;
    // Non-exclusive: other programs still read it. Foreground: it is read only
    // while the launcher window is in front.
    if (readByXInput(device) || FAILED(device->SetDataFormat(&c_dfDIJoystick)) ||
        FAILED(device->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
        device->Release();
        return nullptr;
    }
    return device;
}

void WindowsPlatform::releaseJoysticks() {
    for (const Joystick& joystick : joysticks_) closeJoystick(joystick.device);
    joysticks_.clear();
    joysticksListed_ = false;
    devicesChanged_ = false;
}

}  // namespace kestomat
