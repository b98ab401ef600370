// A Direct3D source for the launcher's fault-injecting test build
// (kestomat_faults.exe): the system's Direct3D 9 object and devices, with a
// few of their methods answering as Windows does when the system takes a
// device away. Everything else goes to the real device, so what runs is the
// launcher's own recovery against the real Direct3D under Wine.
//
// KESTOMAT_DEVICE_FAULTS, comma-separated (absent: no faults):
//   lose-at-present=N   the Nth Present reports the device lost (D3DERR_DEVICELOST);
//                       N+M... loses it again at the Mth Present, and so on. Only
//                       Presents that reach a device not lost already are counted
//   lose-from-present=N every Present from the Nth on (counted so) fails likewise
//   present-error=0xH   those Presents fail with this result instead, the device
//                       itself staying as it was (e.g. 0x88760827, driver internal
//                       error; 0x80004005, E_FAIL)
//   lost-checks=N       then TestCooperativeLevel says lost N times, then "not reset"
//   failed-resets=N     the first N Resets after the loss fail
//   lost-after-reset=N  the first N Resets that work leave the device lost again at once
//   lost-in-refill=N    the first N UpdateSurface calls after a Reset that worked find
//                       the device lost again
//   broken=1            the lost device never comes back (D3DERR_DRIVERINTERNALERROR)
//   failed-creates=N    the first N CreateDevice calls after the loss fail
//   failed-refills=N    the first N UpdateSurface calls after the loss fail
//   desktop-formats=A+B GetAdapterDisplayMode reports the desktop in format A (a
//                       D3DFORMAT number: 22 X8R8G8B8, 23 R5G6B5, 41 P8...) until the
//                       first loss, and in B from then on; the size is the real one.
//                       A device on a 24-bit X screen takes either back buffer
//                       format, so the screen shows which one the launcher chose
//   slow-present=MS     every Present shows the window's GDI drawing so far, then
//                       waits MS milliseconds before it goes to the device, so what
//                       a repaint did before presenting can be read off the screen
// A device that is lost does what Direct3D 9 documents for one: Present says so,
// TestCooperativeLevel says lost or "not reset", and drawing into it (UpdateSurface)
// reports success but does nothing.
// Every call of those methods is written to device-faults.log in the current
// folder: milliseconds since start, the method, "fault" or "real", the result
// (for GetAdapterDisplayMode, the format it reported). "LostAgain fault" marks
// where the injection took the device away once more.

#define CINTERFACE
#define COBJMACROS
#include "platform/windows/SystemLibraries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kestomat {

namespace {

struct Faults {
    std::vector<int> loseAtPresents;
    int loseFromPresent = 0;  // 0: none
    HRESULT presentError = D3DERR_DEVICELOST;
    int lostChecks = 0;
    int failedResets = 0;
    int lostAfterReset = 0;
    int lostInRefill = 0;
    bool broken = false;
    int failedCreates = 0;
    int failedRefills = 0;
    std::vector<D3DFORMAT> desktopFormats;  // before the first loss, after it
    DWORD slowPresentMs = 0;
};

Faults faults;
bool lost = false;    // the loss has happened
int presents = 0;
IDirect3DDevice9* lostDevice = nullptr;  // the device that was lost, until it is reset or released
IDirect3DDevice9* resetDevice = nullptr;  // the device last reset, until its next refill
DWORD startTicks = 0;

IDirect3D9Vtbl realDirect3D;
IDirect3D9Vtbl faultyDirect3D;
IDirect3DDevice9Vtbl realDevice;
IDirect3DDevice9Vtbl faultyDevice;

void readFaults() {
    const char* text = std::getenv("KESTOMAT_DEVICE_FAULTS");
    if (!text) return;
    std::string rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = item.substr(0, equals);
        const int value = std::atoi(item.c_str() + equals + 1);
        if (key == "lose-at-present") {
            for (std::size_t at = equals; at != std::string::npos; at = item.find('+', at + 1))
                faults.loseAtPresents.push_back(std::atoi(item.c_str() + at + 1));
        } else if (key == "desktop-formats") {
            for (std::size_t at = equals; at != std::string::npos; at = item.find('+', at + 1))
                faults.desktopFormats.push_back(static_cast<D3DFORMAT>(std::atoi(item.c_str() + at + 1)));
        } else if (key == "lose-from-present") faults.loseFromPresent = value;
        else if (key == "present-error")
            faults.presentError = static_cast<HRESULT>(std::strtoul(item.c_str() + equals + 1, nullptr, 0));
        else if (key == "lost-checks") faults.lostChecks = value;
        else if (key == "failed-resets") faults.failedResets = value;
        else if (key == "lost-after-reset") faults.lostAfterReset = value;
        else if (key == "lost-in-refill") faults.lostInRefill = value;
        else if (key == "slow-present") faults.slowPresentMs = static_cast<DWORD>(value);
        else if (key == "broken") faults.broken = value != 0;
        else if (key == "failed-creates") faults.failedCreates = value;
        else if (key == "failed-refills") faults.failedRefills = value;
    }
}

HRESULT record(const char* method, bool fault, HRESULT result) {
    if (FILE* log = std::fopen("device-faults.log", "a")) {
        std::fprintf(log, "%lu %s %s 0x%08lX\n", static_cast<unsigned long>(GetTickCount() - startTicks), method,
                     fault ? "fault" : "real", static_cast<unsigned long>(result));
        std::fclose(log);
    }
    return result;
}

HRESULT STDMETHODCALLTYPE testCooperativeLevel(IDirect3DDevice9* device) {
    if (device == lostDevice) {
        if (faults.broken) return record("TestCooperativeLevel", true, D3DERR_DRIVERINTERNALERROR);
        if (faults.lostChecks > 0) {
            --faults.lostChecks;
            return record("TestCooperativeLevel", true, D3DERR_DEVICELOST);
        }
        return record("TestCooperativeLevel", true, D3DERR_DEVICENOTRESET);
    }
    return record("TestCooperativeLevel", false, realDevice.TestCooperativeLevel(device));
}

HRESULT STDMETHODCALLTYPE reset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters) {
    if (device == lostDevice) {
        if (faults.broken) return record("Reset", true, D3DERR_DRIVERINTERNALERROR);
        if (faults.failedResets > 0) {
            --faults.failedResets;
            return record("Reset", true, D3DERR_DEVICELOST);
        }
    }
    const HRESULT result = realDevice.Reset(device, parameters);
    record("Reset", false, result);
    if (SUCCEEDED(result) && device == lostDevice) {
        resetDevice = device;
        if (faults.lostAfterReset > 0) {
            --faults.lostAfterReset;
            record("LostAgain", true, D3DERR_DEVICELOST);  // the device stays lost
        } else {
            lostDevice = nullptr;
        }
    }
    return result;
}

HRESULT STDMETHODCALLTYPE present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                  HWND window, const RGNDATA* dirty) {
    if (faults.slowPresentMs > 0) {
        // What the window's GDI drawing has left so far goes to the screen first:
        // Wine hands it to the X window only when the thread looks at its input or
        // waits for messages, and asking for a key's state does the first without
        // dispatching anything.
        GetAsyncKeyState(VK_SHIFT);
        Sleep(faults.slowPresentMs);
    }
    if (device == lostDevice) return record("Present", true, D3DERR_DEVICELOST);
    ++presents;
    const bool failNow = std::find(faults.loseAtPresents.begin(), faults.loseAtPresents.end(), presents) !=
                             faults.loseAtPresents.end() ||
                         (faults.loseFromPresent > 0 && presents >= faults.loseFromPresent);
    if (failNow) {
        lost = true;
        if (faults.presentError == D3DERR_DEVICELOST) lostDevice = device;
        return record("Present", true, faults.presentError);
    }
    return record("Present", false, realDevice.Present(device, source, destination, window, dirty));
}

HRESULT STDMETHODCALLTYPE updateSurface(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const POINT* destinationPoint) {
    if (device == resetDevice) {
        resetDevice = nullptr;
        if (faults.lostInRefill > 0) {
            --faults.lostInRefill;
            lostDevice = device;
            record("LostAgain", true, D3DERR_DEVICELOST);
        }
    }
    // A lost device takes drawing calls and does nothing with them.
    if (device == lostDevice) return record("UpdateSurface", true, D3D_OK);
    if (lost && faults.failedRefills > 0) {
        --faults.failedRefills;
        return record("UpdateSurface", true, D3DERR_INVALIDCALL);
    }
    return record("UpdateSurface", false,
                  realDevice.UpdateSurface(device, source, sourceRect, destination, destinationPoint));
}

ULONG STDMETHODCALLTYPE releaseDevice(IDirect3DDevice9* device) {
    const ULONG left = realDevice.Release(device);
    if (left == 0 && device == lostDevice) lostDevice = nullptr;
    if (left == 0 && device == resetDevice) resetDevice = nullptr;
    return left;
}

HRESULT STDMETHODCALLTYPE getAdapterDisplayMode(IDirect3D9* direct3d, UINT adapter, D3DDISPLAYMODE* mode) {
    const HRESULT result = realDirect3D.GetAdapterDisplayMode(direct3d, adapter, mode);
    if (FAILED(result) || faults.desktopFormats.empty()) return result;
    const std::size_t which = lost && faults.desktopFormats.size() > 1 ? 1 : 0;
    mode->Format = faults.desktopFormats[which];
    record("GetAdapterDisplayMode", true, static_cast<HRESULT>(mode->Format));  // the format reported, as a number
    return result;
}

HRESULT STDMETHODCALLTYPE createDevice(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE type, HWND window,
                                       DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                                       IDirect3DDevice9** device) {
    if (lost && faults.failedCreates > 0) {
        --faults.failedCreates;
        *device = nullptr;
        return record("CreateDevice", true, D3DERR_NOTAVAILABLE);
    }
    const HRESULT result = realDirect3D.CreateDevice(direct3d, adapter, type, window, flags, parameters, device);
    if (SUCCEEDED(result) && *device) {
        static bool patched = false;
        if (!patched) {
            realDevice = *(*device)->lpVtbl;
            faultyDevice = realDevice;
            faultyDevice.TestCooperativeLevel = testCooperativeLevel;
            faultyDevice.Reset = reset;
            faultyDevice.Present = present;
            faultyDevice.UpdateSurface = updateSurface;
            faultyDevice.Release = releaseDevice;
            patched = true;
        }
        (*device)->lpVtbl = &faultyDevice;
    }
    return record("CreateDevice", false, result);
}

}  // namespace

IDirect3D9* createDirect3D() {
    static bool ready = false;
    if (!ready) {
        startTicks = GetTickCount();
        readFaults();
        ready = true;
    }
    IDirect3D9* direct3d = createSystemDirect3D();
    if (!direct3d) return nullptr;
    static bool patched = false;
    if (!patched) {
        realDirect3D = *direct3d->lpVtbl;
        faultyDirect3D = realDirect3D;
        faultyDirect3D.CreateDevice = createDevice;
        faultyDirect3D.GetAdapterDisplayMode = getAdapterDisplayMode;
        patched = true;
    }
    direct3d->lpVtbl = &faultyDirect3D;
    return direct3d;
}

}  // namespace kestomat
