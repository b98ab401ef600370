#pragma once
// The wait at the heart of the launcher's event loop, on its own so that the
// benchmark's floor program (bench/windows/loop/bare_loop.cpp) waits by the
// very same code: one pending message of the thread, or a wait of at most
// timeoutMs for one; a message taken is translated and dispatched.

#include <windows.h>

namespace kestomat {

// True when a message was handled, false when none came within the timeout.
inline bool takeOneMessage(DWORD timeoutMs) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

}  // namespace kestomat
