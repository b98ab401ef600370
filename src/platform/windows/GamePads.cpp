// Game controllers: the Xbox-style pads XInput reads, then the other
// joysticks and pads through DirectInput, each controller once.

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

bool WindowsPlatform::examinePads(PadStates& pads) {
    pads.clear();
    // Not read yet.
    return false;
}

}  // namespace kestomat
