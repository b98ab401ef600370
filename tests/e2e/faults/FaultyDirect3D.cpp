// A Direct3D source for the launcher's fault-injecting test build
// (kestomat_faults.exe): the system's Direct3D 9 object and devices, with a
// few of their methods answering as Windows does when the system takes a
// device away. Everything else goes to the real device, so what runs is the
// launcher's own recovery against the real Direct3D under Wine.
//
// KESTOMAT_DEVICE_FAULTS, comma-separated (absent: no faults):
//   lose-at-present=N   the Nth Present reports the device lost (D3DERR_DEVICELOST);
//                       N+M... loses it again at the Mth Present, and so on
//   lost-checks=N       then TestCooperativeLevel says lost N times, then "not reset"
//   failed-resets=N     the first N Resets after the loss fail
//   broken=1            the lost device never comes back (D3DERR_DRIVERINTERNALERROR)
//   failed-creates=N    the first N CreateDevice calls after the loss fail
//   failed-refills=N    the first N UpdateSurface calls after the loss fail
// Every call of those methods is written to device-faults.log in the current
// folder: milliseconds since start, the method, "fault" or "real", the result.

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
    int lostChecks = 0;
    int failedResets = 0;
    bool broken = false;
    int failedCreates = 0;
    int failedRefills = 0;
};

Faults faults;
bool lost = false;    // the loss has happened
int presents = 0;
IDirect3DDevice9* lostDevice = nullptr;  // the device that was lost, until it is reset or released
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
        } else if (key == "lost-checks") faults.lostChecks = value;
        else if (key == "failed-resets") faults.failedResets = value;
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
    if (SUCCEEDED(result) && device == lostDevice) lostDevice = nullptr;
    return record("Reset", false, result);
}

HRESULT STDMETHODCALLTYPE present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                  HWND window, const RGNDATA* dirty) {
    ++presents;
    const bool loseNow = std::find(faults.loseAtPresents.begin(), faults.loseAtPresents.end(), presents) !=
                         faults.loseAtPresents.end();
    if (device == lostDevice || loseNow) {
        lost = true;
        lostDevice = device;
        return record("Present", true, D3DERR_DEVICELOST);
    }
    return record("Present", false, realDevice.Present(device, source, destination, window, dirty));
}

HRESULT STDMETHODCALLTYPE updateSurface(IDirect3DDevice9* device, IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const POINT* destinationPoint) {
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
    return left;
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
        patched = true;
    }
    direct3d->lpVtbl = &faultyDirect3D;
    return direct3d;
}

}  // namespace kestomat
