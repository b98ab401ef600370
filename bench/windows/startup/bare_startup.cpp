// bare_startup.exe [trace] [upload]
//
// The floor of the launcher's start-up made of nothing but the system calls
// the design asks for, written out plainly here (Win32, Direct3D 9,
// DirectInput 8; none of the launcher's code), in the launcher's order:
//   1. every later library search limited to the system folder
//      (SetDefaultDllDirectories), and a 1 ms timer resolution held for the
//      run (winmm.dll from the system folder);
//   2. the Direct3D 9 object (d3d9.dll from the system folder,
//      Direct3DCreate9) and the check that the desktop has a mode in a format
//      a picture can be stored in;
//   3. the DirectInput 8 keyboard (dinput8.dll from the system folder,
//      DirectInput8Create, CreateDevice(GUID_SysKeyboard),
//      SetDataFormat(c_dfDIKeyboard));
//   4. the hidden tune player, vsid.exe -soundvolume 50 84.sid, started as the
//      launcher starts it: CreateProcessW with CREATE_NO_WINDOW |
//      CREATE_SUSPENDED and SW_HIDE, put in a job that ends it when the job's
//      last handle closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), then resumed;
//   5. the window: class style 0, the system's arrow and COLOR_BTNFACE, a
//      640 x 480 client area in a fixed frame with title bar, system menu and
//      close box, centred, shown and brought to the front;
//   6. a Direct3D 9 device on the window itself (windowed, copy swap effect,
//      640 x 480 back buffer in the desktop's format) cleared to one colour,
//      (32, 192, 96), and presented on WM_PAINT;
//   with `upload`, the colour is also written into a 640 x 480 system-memory
//   surface (CreateOffscreenPlainSurface, LockRect) and copied into the back
//   buffer with UpdateSurface before the first present: the least a program
//   that shows a picture rather than a colour asks of Direct3D (same pixels);
//   then the passes: one keyboard read (the cooperative level set on the first,
//   non-exclusive and foreground; Acquire again when a read fails), the
//   window's messages drained, each wait at most 1 ms, and one 640 x 20 BitBlt
//   of a black strip at (0, 460) through GetDC/ReleaseDC, until a close
//   request.
//
// With `trace`, each step's end is written to the debug output as
// "bare_startup: <step> <microseconds>", the microseconds read from the
// performance counter (under Wine 8 Linux's CLOCK_MONOTONIC_RAW), and
// "first-present" once the first Present has returned. Under Wine the lines
// show on standard error with WINEDEBUG=warn+seh.

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <d3d9.h>
#include <dinput.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>

#include "../BareDevice.h"
#include "../BareWindow.h"

namespace {

constexpr wchar_t className[] = L"KestomatBareStartupWindow";
constexpr wchar_t title[] = L"Bare startup";
constexpr DWORD searchSystemFolder = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

bool tracing = false;
bool uploadPicture = false;
bool closeRequested = false;
bool presented = false;
IDirect3DDevice9* device = nullptr;

void trace(const char* step) {
    if (!tracing) return;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    char line[96];
    std::snprintf(line, sizeof line, "bare_startup: %s %lld\n", step,
                  static_cast<long long>(now.QuadPart / (frequency.QuadPart / 1000000)));
    OutputDebugStringA(line);
}

template <typename Function>
Function systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryExW(library, nullptr, searchSystemFolder);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        closeRequested = true;
        return 0;
    }
    if (message == WM_PAINT && device) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        EndPaint(window, &paint);
        if (!presented) trace("first-present");
        presented = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool hasPictureFormat(IDirect3D9* direct3d) {
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5})
        if (direct3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, format) > 0) return true;
    return false;
}

IDirectInputDevice8W* openKeyboard(HINSTANCE instance, IDirectInput8W*& input) {
    using Create = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, void**, IUnknown*);
    const auto directInput8Create = systemFunction<Create>(L"dinput8.dll", "DirectInput8Create");
    if (!directInput8Create ||
        FAILED(directInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<void**>(&input),
                                  nullptr)))
        return nullptr;
    IDirectInputDevice8W* keyboard = nullptr;
    if (FAILED(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) || !keyboard) return nullptr;
    if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard))) return nullptr;
    return keyboard;
}

// The player, hidden, tied to this process before its first instruction.
// nullptr when it could not be started.
HANDLE startPlayer() {
    wchar_t commandLine[] = L"\"vsid.exe\" -soundvolume 50 84.sid";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE,
                        NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &created))
        return nullptr;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job, created.hProcess);  // the job stays open until the process ends
    }
    ResumeThread(created.hThread);
    CloseHandle(created.hThread);
    return created.hProcess;
}

// The colour, as a picture would be, through a system-memory surface.
bool uploadColour(IDirect3DDevice9* device, D3DFORMAT format) {
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8) return false;  // the pixels below are 32-bit
    IDirect3DSurface9* staging = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(clientWidth, clientHeight, format, D3DPOOL_SYSTEMMEM, &staging,
                                                   nullptr)))
        return false;
    bool copied = false;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(staging->LockRect(&locked, nullptr, 0))) {
        for (int y = 0; y < clientHeight; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < clientWidth; ++x) row[x] = D3DCOLOR_XRGB(32, 192, 96);
        }
        staging->UnlockRect();
        IDirect3DSurface9* backBuffer = nullptr;
        if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
            POINT origin{0, 0};
            copied = SUCCEEDED(device->UpdateSurface(staging, nullptr, backBuffer, &origin));
            backBuffer->Release();
        }
    }
    staging->Release();
    return copied;
}

IDirect3DDevice9* openDevice(IDirect3D9* direct3d, HWND window) {
    IDirect3DDevice9* made = makeBareDevice(direct3d, window, clientWidth, clientHeight, D3DCOLOR_XRGB(32, 192, 96));
    if (!made) return nullptr;
    D3DDISPLAYMODE desktop{};
    if (uploadPicture && (FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop)) ||
                          !uploadColour(made, desktop.Format))) {
        made->Release();
        return nullptr;
    }
    return made;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    tracing = commandLine && std::wcsstr(commandLine, L"trace") != nullptr;
    uploadPicture = commandLine && std::wcsstr(commandLine, L"upload") != nullptr;
    trace("entry");

    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (!setDefaultDllDirectories || !setDefaultDllDirectories(searchSystemFolder)) return 2;
    using TimePeriodFunction = UINT(WINAPI*)(UINT);
    const auto timeBeginPeriod = systemFunction<TimePeriodFunction>(L"winmm.dll", "timeBeginPeriod");
    const bool periodHeld = timeBeginPeriod && timeBeginPeriod(1) == 0;
    trace("search-and-timer");

    using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT);
    const auto direct3DCreate9 = systemFunction<Direct3DCreate9Function>(L"d3d9.dll", "Direct3DCreate9");
    IDirect3D9* direct3d = direct3DCreate9 ? direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    if (!direct3d || !hasPictureFormat(direct3d)) return 3;
    trace("direct3d");

    IDirectInput8W* input = nullptr;
    IDirectInputDevice8W* keyboard = openKeyboard(instance, input);
    if (!keyboard) return 3;
    trace("keyboard");

    HANDLE player = startPlayer();
    trace("player");

    HWND window = openBareWindow(instance, windowProcedure, className, title);
    if (!window) return 1;
    trace("window");
    device = openDevice(direct3d, window);
    if (!device) return 3;
    trace("device");

    HDC memoryDc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = clientWidth;
    info.bmiHeader.biHeight = -stripHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* stripBits = nullptr;
    HBITMAP strip = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &stripBits, nullptr, 0);
    if (!strip) return 4;
    HGDIOBJ ownBitmap = SelectObject(memoryDc, strip);

    bool bound = false;
    while (!closeRequested) {
        if (!bound) bound = SUCCEEDED(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
        BYTE keys[256];
        if (FAILED(keyboard->GetDeviceState(sizeof keys, keys)) && SUCCEEDED(keyboard->Acquire()))
            keyboard->GetDeviceState(sizeof keys, keys);
        drainBareMessages();
        HDC windowDc = GetDC(window);
        BitBlt(windowDc, 0, stripTop, clientWidth, stripHeight, memoryDc, 0, 0, SRCCOPY);
        ReleaseDC(window, windowDc);
    }

    if (player) TerminateProcess(player, 0xFFFFFFFFu);
    SelectObject(memoryDc, ownBitmap);
    DeleteObject(strip);
    DeleteDC(memoryDc);
    keyboard->Unacquire();
    keyboard->Release();
    input->Release();
    device->Release();
    direct3d->Release();
    DestroyWindow(window);
    if (periodHeld) {
        const auto timeEndPeriod = systemFunction<TimePeriodFunction>(L"winmm.dll", "timeEndPeriod");
        if (timeEndPeriod) timeEndPeriod(1);
    }
    return 0;
}
