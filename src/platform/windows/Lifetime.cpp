// Making the adapter, releasing everything it holds, and ending the process.

#include "platform/windows/WindowsPlatform.h"

#include <mmsystem.h>

namespace kestomat {

WindowsPlatform::WindowsPlatform(HINSTANCE instance) : instance_(instance) {
    // A 1 ms timer resolution for the whole run, so the event wait's 1 ms
    // timeout means about 1 ms.
    timerPeriodHeld_ = timeBeginPeriod(1) == TIMERR_NOERROR;

    HDC screen = GetDC(nullptr);
    if (screen) {
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        if (dpi > 0) dpiY_ = dpi;
        ReleaseDC(nullptr, screen);
    }

    memoryDc_ = CreateCompatibleDC(nullptr);
    if (memoryDc_) {
        memoryDcBitmap_ = GetCurrentObject(memoryDc_, OBJ_BITMAP);
        memoryDcFont_ = GetCurrentObject(memoryDc_, OBJ_FONT);
    }

    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart >= 1000)
        counterTicksPerMs_ = frequency.QuadPart / 1000;
}

WindowsPlatform::~WindowsPlatform() {
    releaseAll();
}

void WindowsPlatform::releaseAll() {
    releaseKeyboard();
    releaseSurface();
    releaseWindow();
    releaseImages();
    releaseFonts();
    if (timerPeriodHeld_) {
        timeEndPeriod(1);
        timerPeriodHeld_ = false;
    }
    if (comInitialised_ && coUninitialize_) {
        coUninitialize_();
        comInitialised_ = false;
    }
    // The jobs stay open: they end with the process and take its tied children
    // with them.
}

void WindowsPlatform::endProcess(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace kestomat
