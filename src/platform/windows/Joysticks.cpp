// Other joysticks and pads through DirectInput 8. Not read yet.

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

void WindowsPlatform::readJoysticks(PadStates&) {}
void WindowsPlatform::releaseJoysticks() {}

}  // namespace kestomat
