// Making the adapter, releasing everything it holds, and ending the process.

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

WindowsPlatform::WindowsPlatform(HINSTANCE instance) : instance_(instance) {
    // A 1 ms timer resolution for the whole run, so the event wait's 1 ms
    // timeout means about 1 ms (0 is TIMERR_NOERROR).
    const auto timeBeginPeriod = systemFunction<TimePeriodFunction>(L"winmm.dll", "timeBeginPeriod");
    if (timeBeginPeriod && timeBeginPeriod(1) == 0)
        timeEndPeriod_ = systemFunction<TimePeriodFunction>(L"winmm.dll", "timeEndPeriod");

    // Nothing here asks the display: the first to do so starts its driver,
    // which Direct3D's creation does anyway (Drawing.cpp: the memory DC and
    // the display's resolution wait for their first use).
}

WindowsPlatform::~WindowsPlatform() {
    releaseAll();
}

void WindowsPlatform::releaseAll() {
    releaseLauncherClaim();
    controllers_.release();
    releaseKeyboard();
    surface_.release();
    releaseWindow();
    releaseImages();
    releaseFonts();
    if (timeEndPeriod_) {
        timeEndPeriod_(1);
        timeEndPeriod_ = nullptr;
    }
    if (coUninitialize_) {
        coUninitialize_();
        coUninitialize_ = nullptr;
    }
    // The jobs stay open: they end with the process and take its tied children
    // with them.
}

void WindowsPlatform::endProcess(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace kestomat
