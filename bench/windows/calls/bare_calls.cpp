// bare_calls.exe [seconds [extras]]
//
// The floor of the launcher's title screen made of nothing but the system
// calls the design asks for, written out plainly here (Win32, Direct3D 9,
// DirectInput 8; none of the launcher's code):
//   a 640 x 480 client area in a fixed frame with title bar, system menu and
//   close box, centred, shown and brought to the front, a 1 ms timer
//   resolution held for the run;
//   a Direct3D 9 device on the window itself (windowed, copy swap effect,
//   640 x 480 back buffer in the desktop's format, cleared to one colour),
//   presented on WM_PAINT;
//   and per pass, in the launcher's order: one DirectInput 8 keyboard read
//   (GetDeviceState of 256 keys, non-exclusive, foreground; Acquire again
//   when it fails); the window's messages drained, each wait at most 1 ms
//   (PeekMessage, else MsgWaitForMultipleObjects and PeekMessage again, until
//   a wait brings nothing); one 640 x 20 BitBlt at (0, 460) from a 32-bit DIB
//   section that stays selected in a memory DC, through a window DC taken
//   with GetDC and given back with ReleaseDC (a drawing context opened and
//   closed for the one draw, as the design draws).
//
// It ends on a close request, or by itself after `seconds` when given (0: no
// limit). Every 100 ms, and once more at its end, it prints how many passes it
// has made in how many seconds ("passes N seconds S"), so that the cost of a
// pass can be worked out over any stretch of its run.
//
// `extras` adds, one at a time or joined with "+", what the launcher's adapter
// does per pass beyond these calls, to tell their cost apart under Wine
// (bench/wine_cpu.py --calls-extras):
//   select   the DIB section selected into the memory DC before the BitBlt and
//            the DC's own bitmap selected back after it
//   copy     the strip's pixels (640 x 20 x 4 bytes) copied into the DIB
//            section before the BitBlt
//   clock    two QueryPerformanceCounter readings
//   owndc    one window DC kept for the whole run instead of GetDC/ReleaseDC
//            in every pass (less than the floor, for scale)
//   setdibits the strip's pixels handed to the window DC from plain memory with
//            SetDIBitsToDevice (a 32-bit top-down DIB) instead of the BitBlt
//            from the DIB section: the launcher's own way of drawing it
//   pad      the design's reading of one connected XInput pad, as a game reads
//            it: xinput1_4.dll from the system folder, XInputGetState of slot 0
//            about 60 times a second (once a frame), and of each empty slot
//            (1-3) once a second, one slot at most a pass, on the loop's own
//            thread (the floor of a run with one pad connected)

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <mmsystem.h>
#include <d3d9.h>
#include <dinput.h>
#include <xinput.h>

#include "../BareDevice.h"
#include "../BareWindow.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t className[] = L"KestomatBareCallsWindow";
constexpr wchar_t title[] = L"Bare calls";

struct Extras {
    bool select = false;
    bool copy = false;
    bool clock = false;
    bool ownDc = false;
    bool setDiBits = false;
    bool pad = false;
    bool known = true;
};

bool closeRequested = false;
IDirect3DDevice9* device = nullptr;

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
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

Extras extrasNamed(const wchar_t* text) {
    Extras extras;
    while (text && *text) {
        const wchar_t* end = std::wcschr(text, L'+');
        const std::size_t length = end ? static_cast<std::size_t>(end - text) : std::wcslen(text);
        const auto is = [&](const wchar_t* name) { return std::wcslen(name) == length && !std::wcsncmp(text, name, length); };
        if (is(L"select")) extras.select = true;
        else if (is(L"copy")) extras.copy = true;
        else if (is(L"clock")) extras.clock = true;
        else if (is(L"owndc")) extras.ownDc = true;
        else if (is(L"setdibits")) extras.setDiBits = true;
        else if (is(L"pad")) extras.pad = true;
        else extras.known = false;
        text = end ? end + 1 : nullptr;
    }
    return extras;
}

IDirect3DDevice9* openDevice(IDirect3D9* direct3d, HWND window) {
    return makeBareDevice(direct3d, window, clientWidth, clientHeight, D3DCOLOR_XRGB(32, 64, 96));
}

IDirectInputDevice8W* openKeyboard(HINSTANCE instance, HWND window, IDirectInput8W*& input) {
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<void**>(&input),
                                  nullptr)))
        return nullptr;
    IDirectInputDevice8W* keyboard = nullptr;
    if (FAILED(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr))) return nullptr;
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    keyboard->Acquire();
    return keyboard;
}

using XInputGetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

XInputGetStateFunction openXInput() {
    constexpr DWORD searchSystemFolder = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    HMODULE library = LoadLibraryExW(L"xinput1_4.dll", nullptr, searchSystemFolder);
    return library ? reinterpret_cast<XInputGetStateFunction>(
                         reinterpret_cast<void*>(GetProcAddress(library, "XInputGetState")))
                   : nullptr;
}

void printPasses(unsigned long long passes, LONGLONG ticks, LONGLONG ticksPerSecond) {
    std::printf("passes %llu seconds %.3f\n", passes, static_cast<double>(ticks) / static_cast<double>(ticksPerSecond));
    std::fflush(stdout);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    wchar_t* rest = commandLine;
    const double seconds = commandLine ? std::wcstod(commandLine, &rest) : 0.0;
    while (rest && *rest == L' ') ++rest;
    const Extras extras = extrasNamed(rest);
    if (!extras.known) return 2;

    const bool periodHeld = timeBeginPeriod(1) == TIMERR_NOERROR;
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d) return 3;
    HWND window = openBareWindow(instance, windowProcedure, className, title);
    if (!window) return 1;
    device = openDevice(direct3d, window);
    if (!device) return 3;
    IDirectInput8W* input = nullptr;
    IDirectInputDevice8W* keyboard = openKeyboard(instance, window, input);
    if (!keyboard) return 3;

    // The strip: yellow bars on black, in a DIB section kept in a memory DC.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = clientWidth;
    info.bmiHeader.biHeight = -stripHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC memoryDc = CreateCompatibleDC(nullptr);
    void* dibBits = nullptr;
    HBITMAP strip = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &dibBits, nullptr, 0);
    if (!strip || !dibBits) return 4;
    const std::size_t stripBytes = static_cast<std::size_t>(clientWidth) * stripHeight * 4u;
    std::vector<std::uint8_t> pixels(stripBytes);
    for (int y = 0; y < stripHeight; ++y)
        for (int x = 0; x < clientWidth; x += 3) {
            std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * clientWidth + x) * 4u;
            pixel[1] = pixel[2] = 255;
        }
    std::memcpy(dibBits, pixels.data(), stripBytes);
    HGDIOBJ ownBitmap = SelectObject(memoryDc, strip);
    HDC keptDc = extras.ownDc ? GetDC(window) : nullptr;
    const XInputGetStateFunction xinputGetState = extras.pad ? openXInput() : nullptr;
    if (extras.pad && !xinputGetState) return 5;

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    now = start;
    const LONGLONG limit = seconds > 0 ? static_cast<LONGLONG>(seconds * static_cast<double>(frequency.QuadPart)) : 0;
    unsigned long long passes = 0;
    LONGLONG nextReport = start.QuadPart + frequency.QuadPart / 10;
    LONGLONG nextPadReading = start.QuadPart;
    LONGLONG nextEmptySlot = start.QuadPart;
    DWORD emptySlot = 1;
    for (;;) {
        BYTE keys[256];
        if (FAILED(keyboard->GetDeviceState(sizeof keys, keys)) && SUCCEEDED(keyboard->Acquire()))
            keyboard->GetDeviceState(sizeof keys, keys);

        if (xinputGetState && now.QuadPart >= nextPadReading) {
            XINPUT_STATE state;
            xinputGetState(0, &state);
            nextPadReading += frequency.QuadPart * 16 / 1000;
            if (nextPadReading < now.QuadPart) nextPadReading = now.QuadPart;
            if (now.QuadPart >= nextEmptySlot) {
                xinputGetState(emptySlot, &state);
                emptySlot = emptySlot % 3 + 1;
                nextEmptySlot = now.QuadPart + frequency.QuadPart / 3;
            }
        }

        drainBareMessages();
        if (closeRequested) break;

        if (extras.clock) {
            LARGE_INTEGER reading;
            QueryPerformanceCounter(&reading);
            QueryPerformanceCounter(&reading);
        }
        if (extras.copy) std::memcpy(dibBits, pixels.data(), stripBytes);
        HDC windowDc = keptDc ? keptDc : GetDC(window);
        if (extras.setDiBits) {
            SetDIBitsToDevice(windowDc, 0, stripTop, clientWidth, stripHeight, 0, 0, 0, stripHeight, pixels.data(),
                              &info, DIB_RGB_COLORS);
        } else {
            if (extras.select) SelectObject(memoryDc, strip);
            BitBlt(windowDc, 0, stripTop, clientWidth, stripHeight, memoryDc, 0, 0, SRCCOPY);
            if (extras.select) SelectObject(memoryDc, ownBitmap);
        }
        if (!keptDc) ReleaseDC(window, windowDc);

        ++passes;
        QueryPerformanceCounter(&now);
        if (now.QuadPart >= nextReport) {
            printPasses(passes, now.QuadPart - start.QuadPart, frequency.QuadPart);
            nextReport = now.QuadPart + frequency.QuadPart / 10;
        }
        if (limit > 0 && now.QuadPart - start.QuadPart >= limit) break;
    }

    printPasses(passes, now.QuadPart - start.QuadPart, frequency.QuadPart);
    if (keptDc) ReleaseDC(window, keptDc);
    SelectObject(memoryDc, ownBitmap);
    DeleteObject(strip);
    DeleteDC(memoryDc);
    keyboard->Unacquire();
    keyboard->Release();
    input->Release();
    device->Release();
    direct3d->Release();
    DestroyWindow(window);
    if (periodHeld) timeEndPeriod(1);
    return 0;
}
