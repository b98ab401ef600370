// kestomat.exe's DirectInput: the system's, as it is.

#include "platform/windows/SystemLibraries.h"

namespace kestomat {

IDirectInput8W* createDirectInput(HINSTANCE instance) {
    return createSystemDirectInput(instance);
}

}  // namespace kestomat
