// Other joysticks and pads through DirectInput 8: the attached game
// controllers that XInput does not read, each one's first two buttons, read
// non-exclusively and only while the window is in front.
//
// A controller that XInput reads shows "IG_" in its device path; it is left to
// XInput, so that no pad is read twice.
//
// Listing the controllers is slow: 25-120 ms under Wine 8, which goes through
// the system's device lists every time, and on Windows a driver that does not
// answer holds a listing for seconds, even minutes (the listing asks every HID
// device for its name). So the listing, and the opening of the controllers it
// finds, run on a thread of their own; the launcher's thread reads the
// controllers it already has meanwhile and takes the new list once it is done.
// A listing starts once the title has been presented or given up
// (GamePads.cpp), so start-up does not pay for it, and again after the system
// announces a device change (WM_DEVICECHANGE, which every top-level window
// receives; Window.cpp); one announced during a listing brings another after
// it. With no controller attached, a pass asks nothing.
//
// Known limit: a controller that is not announced by a device change is not
// found after the first listing.

#include "platform/windows/WindowsPlatform.h"

#include <algorithm>
#include <atomic>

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

// The controller opened for reading, or nullptr when XInput reads it or it
// cannot be. Non-exclusive: other programs still read it. Foreground: it is
// read only while the launcher window is in front.
IDirectInputDevice8W* openJoystick(IDirectInput8W* directInput, const GUID& instance, HWND window) {
    IDirectInputDevice8W* device = nullptr;
    if (FAILED(directInput->CreateDevice(instance, &device, nullptr)) || !device) return nullptr;
    if (readByXInput(device) || FAILED(device->SetDataFormat(&c_dfDIJoystick)) ||
        FAILED(device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
        device->Release();
        return nullptr;
    }
    return device;
}

struct OpenedJoystick {
    GUID instance;
    IDirectInputDevice8W* device;
};

// One listing, handed between the launcher's thread and the listing's: the
// launcher's thread fills the request and starts the thread only while no
// listing runs, and reads the answer only once `done` is true. Its thread may
// outlive the adapter's release (the process then ends around it), so it
// lives as long as the process, as does the thread's own DirectInput object.
struct JoystickListing {
    // The request
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    std::vector<GUID> held;  // the controllers the launcher holds open already
    // The answer
    bool listed = false;                 // the system gave a list
    std::vector<GUID> attached;          // every attached game controller
    std::vector<OpenedJoystick> opened;  // the ones newly opened
    std::atomic<bool> done{false};       // the answer is complete; set last
    // The listing thread's own
    IDirectInput8W* directInput = nullptr;
};
JoystickListing joystickListing;

DWORD WINAPI listJoysticksAside(void*) {
    JoystickListing& listing = joystickListing;
    if (!listing.directInput) listing.directInput = createDirectInput(listing.instance);
    listing.listed = listing.directInput &&
                     SUCCEEDED(listing.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, addAttached, &listing.attached,
                                                                DIEDFL_ATTACHEDONLY));
    if (listing.listed) {
        for (const GUID& instance : listing.attached) {
            const bool held = std::any_of(listing.held.begin(), listing.held.end(),
                                          [&instance](const GUID& known) { return IsEqualGUID(known, instance); });
            if (held) continue;
            if (IDirectInputDevice8W* device = openJoystick(listing.directInput, instance, listing.window))
                listing.opened.push_back({instance, device});
        }
    }
    listing.done.store(true, std::memory_order_release);
    return 0;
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
    if (joystickListingUnderway_) takeJoystickListing();
    if (!joystickListingUnderway_ && (joysticksListed_ ? devicesChanged_ : startUpShown())) startJoystickListing();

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

void WindowsPlatform::startJoystickListing() {
    joysticksListed_ = true;
    devicesChanged_ = false;
    JoystickListing& listing = joystickListing;
    listing.instance = instance_;
    listing.window = window_;
    listing.held.clear();
    for (const Joystick& joystick : joysticks_) listing.held.push_back(joystick.instance);
    listing.listed = false;
    listing.attached.clear();
    listing.opened.clear();
    listing.done.store(false, std::memory_order_relaxed);
    joystickListingUnderway_ = true;
    HANDLE thread = CreateThread(nullptr, 0, &listJoysticksAside, nullptr, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
    } else {
        listJoysticksAside(nullptr);  // no thread to spare: listed here, as slow as it is
        takeJoystickListing();
    }
}

// Once the listing is done: the controllers still attached are kept, the new
// ones join them, the ones no longer listed are let go.
void WindowsPlatform::takeJoystickListing() {
    JoystickListing& listing = joystickListing;
    if (!listing.done.load(std::memory_order_acquire)) return;
    joystickListingUnderway_ = false;
    if (!listing.listed) return;  // no list this time: the controllers held stay

    std::vector<Joystick> listed;
    for (const GUID& instance : listing.attached) {
        const auto same = [&instance](const Joystick& joystick) { return IsEqualGUID(joystick.instance, instance); };
        const auto known = std::find_if(joysticks_.begin(), joysticks_.end(), same);
        if (known != joysticks_.end()) {
            listed.push_back(*known);
            known->device = nullptr;  // kept
            continue;
        }
        for (OpenedJoystick& opened : listing.opened) {
            if (opened.device && IsEqualGUID(opened.instance, instance)) {
                listed.push_back({instance, joystickPadId(instance), opened.device});
                opened.device = nullptr;  // taken
            }
        }
    }
    listing.opened.clear();  // every one taken: each was opened from the list
    for (const Joystick& gone : joysticks_)
        if (gone.device) closeJoystick(gone.device);
    joysticks_ = std::move(listed);
}

void WindowsPlatform::releaseJoysticks() {
    // A listing still underway is left to end with the process: what it opens
    // is never taken.
    for (const Joystick& joystick : joysticks_) closeJoystick(joystick.device);
    joysticks_.clear();
    joysticksListed_ = false;
    devicesChanged_ = false;
}

}  // namespace kestomat
