// Game controllers. Not read yet: the launcher sees no controller.

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

bool WindowsPlatform::examinePads(PadStates& pads) {
    pads.clear();
    return false;
}

}  // namespace kestomat
