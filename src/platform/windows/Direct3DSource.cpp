// kestomat.exe's Direct3D: the system's, as it is.

#include "platform/windows/SystemLibraries.h"

namespace kestomat {

IDirect3D9* createDirect3D() {
    return createSystemDirect3D();
}

}  // namespace kestomat
