// Game controllers: the Xbox-style pads XInput reads, then the other
// joysticks and pads through DirectInput, each controller once, and only
// while the launcher is the program in front. That is known from the window's
// WM_ACTIVATEAPP (Window.cpp) rather than asked of the system every pass:
// under Wine 8, GetForegroundWindow is a round trip to the wineserver (110 to
// 140 us a call measured on a loaded machine, a tenth of a core at the main
// loop's 800 passes a second).

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

// Controllers are first looked for once start-up has shown what it will show:
// the title has been presented, or the picture was given up and the launcher
// goes on without it (the keys work then, so the controllers must too). Before
// that, loading and listing them would only delay the title.
bool WindowsPlatform::startUpShown() const {
    return presentations_ > 0 || surfaceRecovery_.withoutPicture();
}

bool WindowsPlatform::examinePads(PadStates& pads) {
    pads.clear();
    if (!window_ || !windowInFront_) return false;
    readXInputPads(pads);
    readJoysticks(pads);
    return true;
}

}  // namespace kestomat
