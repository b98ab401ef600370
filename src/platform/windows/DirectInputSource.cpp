// kestomat.exe's DirectInput: the system's, as it is, for the keyboard and
// (made by the controller library through COM) for the game controllers.

#include "platform/windows/SystemLibraries.h"

namespace kestomat {

IDirectInput8W* createDirectInput(HINSTANCE instance) {
    return createSystemDirectInput(instance);
}

void prepareGameControllerThread() {}

}  // namespace kestomat
