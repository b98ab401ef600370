/* closewindow "<title>"
   Posts WM_CLOSE to the top-level window with exactly that title (waits up to
   5 s for it to exist). Exit code 0 when posted, 1 when no such window. */
#include "e2e_common.h"

int closewindowRun(int count, wchar_t **args)
{
    if (count != 2) {
        return 2;
    }
    HWND window = findTopLevelWindow(NULL, args[1], 5000);
    if (!window) {
        return 1;
    }
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
