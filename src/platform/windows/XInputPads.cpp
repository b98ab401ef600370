// Xbox-style pads through XInput. Not read yet.

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

void WindowsPlatform::readXInputPads(PadStates&) {}
void WindowsPlatform::releaseXInputPads() {}

}  // namespace kestomat
