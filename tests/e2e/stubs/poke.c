/* poke.exe repaint|sysclose "<title>"
   Does one thing to the top-level window with exactly that title (waits up to
   5 s for it to exist): "repaint" asks the whole window to be repainted, as
   when it is uncovered; "sysclose" picks Close from its system menu. Exit code
   0 when done, 1 when no such window. */
#include "e2e_common.h"

int main(void)
{
    int count = 0;
    wchar_t **args = commandArguments(&count);
    if (!args || count != 3) {
        return 2;
    }
    HWND window = findTopLevelWindow(NULL, args[2], 5000);
    if (!window) {
        return 1;
    }
    if (wcscmp(args[1], L"repaint") == 0) {
        return RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN) ? 0 : 1;
    }
    if (wcscmp(args[1], L"sysclose") == 0) {
        return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    }
    return 2;
}
