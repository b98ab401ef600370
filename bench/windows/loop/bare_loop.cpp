// bare_loop.exe [seconds [part]]
//
// The launcher's window and main loop with nothing in them: a 640 x 480 client
// area in a fixed frame with title bar, system menu and close box, centred on
// the screen, shown and brought to the front; the class background paints it
// (no surface, no ticker, no keyboard). Every pass drains the window's
// messages, waiting at most 1 ms for one (MsgWaitForMultipleObjects, then
// PeekMessage and dispatch: the launcher's own takeOneMessage), with a 1 ms
// timer resolution held for the run, as the launcher holds it.
//
// It ends on a close request, or by itself after `seconds` when given (0: no
// limit). Every 100 ms, and once more at its end, it prints how many passes it
// has made in how many seconds ("passes N seconds S"), so that the cost of a
// pass can be worked out over any stretch of its run.
//
// `part` adds pieces of the launcher to the loop, so that their cost under
// Wine can be told apart (bench/wine_cpu.py --parts); several are joined
// with "+", e.g. "d3d+strip":
//   d3d          a Direct3D 9 device on the window as the launcher makes it
//                (windowed, copy swap effect, 640 x 480 back buffer), presented
//                on WM_PAINT only; drawing on the window then takes another
//                path under Wine than on a plain window
//   strip        every pass, a 640 x 20 copy onto the client area at (0, 460)
//                as the launcher makes it: GetDC, BitBlt from a 32-bit DIB
//                section in a memory DC, ReleaseDC
//   strip24      the same copy from a 24-bit DIB section
//   setdibits    the same pixels through SetDIBitsToDevice from 32-bit memory
//   strip8       the same copy, but of 640 x 8 pixels at (0, 468)
//   ddb          the pixels put into a bitmap compatible with the window
//                (SetDIBits) and copied from there to the window (BitBlt)
//   owndc        with any of the strips: one window DC kept for the whole run
//                instead of GetDC and ReleaseDC in every pass
//   keyboard     every pass, one DirectInput 8 keyboard read (GetDeviceState
//                of 256 keys), bound to the window as the launcher binds it
// The DLLs a part needs (d3d9, dinput8) are loaded only for that part.
//
// `floor` alone is the floor of the launcher's design, made by the launcher's
// own adapter (WindowsPlatform) rather than by the code above: its window and
// event wait, its Direct3D surface on the window holding a one-colour picture,
// one keyboard examine a pass (DirectInput, as the launcher binds and reads
// it), and one 640 x 20 drawOnWindow at (0, 460) a pass. What the launcher does
// beyond that per pass (the keys' bookkeeping, the ticker's arithmetic) is its
// own work, the difference bench/wine_cpu.py measures.

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <mmsystem.h>
#include <d3d9.h>
#include <dinput.h>

#include "platform/windows/MessageWait.h"
#include "platform/windows/WindowsPlatform.h"

#include "../BareDevice.h"
#include "../BareWindow.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t className[] = L"KestomatBareLoopWindow";

enum class Strip { none, dibSection, dibSection24, setDiBits, eightRows, ddb };

struct Parts {
    bool floor = false;
    bool d3d = false;
    bool keyboard = false;
    bool ownDc = false;
    Strip strip = Strip::none;
    bool known = true;
};

bool closeRequested = false;
IDirect3DDevice9* device = nullptr;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        closeRequested = true;  // as in the launcher, a close request is the loop's to act on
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

// A device presenting into the window itself, as the launcher's title surface.
IDirect3DDevice9* openDevice(HWND window) {
    using Create = IDirect3D9*(WINAPI*)(UINT);
    HMODULE library = LoadLibraryW(L"d3d9.dll");
    const auto create =
        library ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "Direct3DCreate9"))) : nullptr;
    IDirect3D9* direct3d = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!direct3d) return nullptr;
    return makeBareDevice(direct3d, window, clientWidth, clientHeight, D3DCOLOR_XRGB(0, 0, 64));
}

// One call of the launcher's event wait: the adapter's own.
bool waitWindowEvent(DWORD timeoutMs) {
    return kestomat::takeOneMessage(timeoutMs);
}

// "d3d+strip" and the like.
Parts partsNamed(const wchar_t* text) {
    Parts parts;
    while (text && *text) {
        const wchar_t* end = std::wcschr(text, L'+');
        const std::size_t length = end ? static_cast<std::size_t>(end - text) : std::wcslen(text);
        const auto is = [&](const wchar_t* name) { return std::wcslen(name) == length && !std::wcsncmp(text, name, length); };
        if (is(L"floor")) parts.floor = true;
        else if (is(L"d3d")) parts.d3d = true;
        else if (is(L"keyboard")) parts.keyboard = true;
        else if (is(L"strip")) parts.strip = Strip::dibSection;
        else if (is(L"owndc")) parts.ownDc = true;
        else if (is(L"ddb")) parts.strip = Strip::ddb;
        else if (is(L"strip24")) parts.strip = Strip::dibSection24;
        else if (is(L"setdibits")) parts.strip = Strip::setDiBits;
        else if (is(L"strip8")) parts.strip = Strip::eightRows;
        else parts.known = false;
        text = end ? end + 1 : nullptr;
    }
    return parts;
}

// The added work of each pass: a strip of yellow bars on black, the keyboard.
class PassWork {
public:
    PassWork(const Parts& parts, HWND window) : strip_(parts.strip), window_(window) {
        if (parts.keyboard) openKeyboard();
        if (strip_ == Strip::none) return;
        const int bits = strip_ == Strip::dibSection24 ? 24 : 32;
        rows_ = strip_ == Strip::eightRows ? 8 : stripHeight;
        info_.bmiHeader.biSize = sizeof info_.bmiHeader;
        info_.bmiHeader.biWidth = clientWidth;
        info_.bmiHeader.biHeight = -rows_;
        info_.bmiHeader.biPlanes = 1;
        info_.bmiHeader.biBitCount = static_cast<WORD>(bits);
        info_.bmiHeader.biCompression = BI_RGB;
        const int stride = ((clientWidth * bits / 8) + 3) & ~3;
        if (strip_ == Strip::setDiBits || strip_ == Strip::ddb) {
            memory_ = new std::uint8_t[static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows_)]();
            bits_ = memory_;
        } else {
            memoryDc_ = CreateCompatibleDC(nullptr);
            void* dibBits = nullptr;
            bitmap_ = CreateDIBSection(memoryDc_, &info_, DIB_RGB_COLORS, &dibBits, nullptr, 0);
            bits_ = static_cast<std::uint8_t*>(dibBits);
            previous_ = SelectObject(memoryDc_, bitmap_);
        }
        for (int y = 0; y < rows_ && bits_; ++y)
            for (int x = 0; x < clientWidth; x += 3) {
                std::uint8_t* pixel = bits_ + y * stride + x * (bits / 8);
                pixel[1] = pixel[2] = 255;
            }
        if (strip_ == Strip::ddb) {
            HDC screen = GetDC(window_);
            memoryDc_ = CreateCompatibleDC(screen);
            bitmap_ = CreateCompatibleBitmap(screen, clientWidth, rows_);
            previous_ = SelectObject(memoryDc_, bitmap_);
            ReleaseDC(window_, screen);
        }
        if (parts.ownDc) windowDc_ = GetDC(window_);
    }

    ~PassWork() {
        if (windowDc_) ReleaseDC(window_, windowDc_);
        if (memoryDc_) {
            SelectObject(memoryDc_, previous_);
            DeleteDC(memoryDc_);
        }
        if (bitmap_) DeleteObject(bitmap_);
        delete[] memory_;
        if (keyboard_) {
            keyboard_->Unacquire();
            keyboard_->Release();
        }
        if (input_) input_->Release();
    }

    PassWork(const PassWork&) = delete;
    PassWork& operator=(const PassWork&) = delete;

    void run() {
        if (keyboard_) {
            BYTE keys[256];
            if (FAILED(keyboard_->GetDeviceState(sizeof keys, keys))) {
                keyboard_->Acquire();
                keyboard_->GetDeviceState(sizeof keys, keys);
            }
        }
        if (strip_ == Strip::none) return;
        const int top = strip_ == Strip::eightRows ? 468 : stripTop;
        HDC dc = windowDc_ ? windowDc_ : GetDC(window_);
        switch (strip_) {
        case Strip::none:
            break;
        case Strip::dibSection:
        case Strip::dibSection24:
        case Strip::eightRows:
            BitBlt(dc, 0, top, clientWidth, rows_, memoryDc_, 0, 0, SRCCOPY);
            break;
        case Strip::setDiBits:
            SetDIBitsToDevice(dc, 0, top, clientWidth, static_cast<DWORD>(rows_), 0, 0, 0,
                              static_cast<UINT>(rows_), bits_, &info_, DIB_RGB_COLORS);
            break;
        case Strip::ddb:
            SelectObject(memoryDc_, previous_);  // a bitmap is filled while no DC holds it
            SetDIBits(memoryDc_, bitmap_, 0, static_cast<UINT>(rows_), bits_, &info_, DIB_RGB_COLORS);
            SelectObject(memoryDc_, bitmap_);
            BitBlt(dc, 0, top, clientWidth, rows_, memoryDc_, 0, 0, SRCCOPY);
            break;
        }
        if (!windowDc_) ReleaseDC(window_, dc);
    }

private:
    // dinput8.dll is loaded only for this part, so the bare loop carries none of it.
    void openKeyboard() {
        using Create = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);
        HMODULE library = LoadLibraryW(L"dinput8.dll");
        const auto create = library ? reinterpret_cast<Create>(
                                          reinterpret_cast<void*>(GetProcAddress(library, "DirectInput8Create")))
                                    : nullptr;
        if (!create || FAILED(create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                     reinterpret_cast<void**>(&input_), nullptr)))
            return;
        if (FAILED(input_->CreateDevice(GUID_SysKeyboard, &keyboard_, nullptr))) return;
        keyboard_->SetDataFormat(&c_dfDIKeyboard);
        keyboard_->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
        keyboard_->Acquire();
    }

    Strip strip_;
    HWND window_;
    int rows_ = stripHeight;
    BITMAPINFO info_{};
    HDC memoryDc_ = nullptr;
    HDC windowDc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint8_t* bits_ = nullptr;
    std::uint8_t* memory_ = nullptr;
    IDirectInput8W* input_ = nullptr;
    IDirectInputDevice8W* keyboard_ = nullptr;
};

void printPasses(unsigned long long passes, double seconds) {
    std::printf("passes %llu seconds %.3f\n", passes, seconds);
    std::fflush(stdout);
}

// The floor: the design's unavoidable work per pass, through the adapter.
int floorLoop(HINSTANCE instance, double seconds) {
    kestomat::restrictLibrarySearchToSystemFolder();
    kestomat::WindowsPlatform platform(instance);
    if (!platform.initDrawingEnvironment() || !platform.initKeyboard()) return 3;
    if (!platform.openLauncherWindow("Bare loop", clientWidth, clientHeight)) return 1;
    if (!platform.openSurface(clientWidth, clientHeight)) return 3;
    kestomat::Image picture(clientWidth, clientHeight, 3);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) picture.pixels[i + 2] = 64;
    platform.uploadToSurface(picture);

    // The strip as the ticker hands it over: 4 bytes a pixel, yellow bars on black.
    kestomat::Image strip(clientWidth, stripHeight, 4);
    for (int y = 0; y < stripHeight; ++y)
        for (int x = 0; x < clientWidth; x += 3) strip.at(x, y)[1] = strip.at(x, y)[2] = 255;

    const std::int32_t start = platform.elapsedMs();
    std::int32_t now = start;
    const auto limitMs = static_cast<std::int32_t>(seconds * 1000.0);
    unsigned long long passes = 0;
    std::int32_t nextReport = start + 100;
    for (bool closing = false; !closing;) {
        kestomat::KeyboardState held{};
        platform.examineKeyboard(held);
        for (kestomat::WindowEvent event = kestomat::WindowEvent::message; event != kestomat::WindowEvent::none;) {
            event = platform.waitWindowEvent(1);
            if (event == kestomat::WindowEvent::closeRequest) closing = true;
        }
        platform.drawOnWindow(strip, 0, stripTop, kestomat::RowSpan{0, stripHeight});
        ++passes;
        now = platform.elapsedMs();
        if (now - nextReport >= 0) {
            printPasses(passes, (now - start) / 1000.0);
            nextReport = now + 100;
        }
        if (limitMs > 0 && now - start >= limitMs) break;
    }
    printPasses(passes, (now - start) / 1000.0);
    platform.releaseAll();
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    // "[seconds [part]]"
    wchar_t* rest = commandLine;
    const double seconds = commandLine ? std::wcstod(commandLine, &rest) : 0.0;
    while (rest && *rest == L' ') ++rest;
    const Parts parts = partsNamed(rest);
    if (!parts.known) return 2;
    if (parts.floor) return floorLoop(instance, seconds);
    const bool periodHeld = timeBeginPeriod(1) == TIMERR_NOERROR;

    HWND window = openBareWindow(instance, windowProcedure, className, L"Bare loop");
    if (!window) return 1;
    if (parts.d3d && !(device = openDevice(window))) return 3;

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    now = start;
    const LONGLONG limit = seconds > 0 ? static_cast<LONGLONG>(seconds * static_cast<double>(frequency.QuadPart)) : 0;
    unsigned long long passes = 0;
    LONGLONG nextReport = start.QuadPart + frequency.QuadPart / 10;
    {
        PassWork work(parts, window);
        for (;;) {
            while (waitWindowEvent(1)) {
            }
            work.run();
            ++passes;
            QueryPerformanceCounter(&now);
            if (now.QuadPart >= nextReport) {
                printPasses(passes, static_cast<double>(now.QuadPart - start.QuadPart) /
                                        static_cast<double>(frequency.QuadPart));
                nextReport = now.QuadPart + frequency.QuadPart / 10;
            }
            if (closeRequested || (limit > 0 && now.QuadPart - start.QuadPart >= limit)) break;
        }
    }

    printPasses(passes, static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
    if (device) device->Release();
    DestroyWindow(window);
    if (periodHeld) timeEndPeriod(1);
    return 0;
}
