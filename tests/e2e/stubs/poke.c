/* poke.exe repaint|sysclose|minimize "<title>"
   poke.exe mode <width> <height> | mode restore
   Does one thing to the top-level window with exactly that title (waits up to
   5 s for it to exist): "repaint" asks the whole window to be repainted, as
   when it is uncovered; "sysclose" picks Close from its system menu;
   "minimize" minimises it, as "Show desktop" does. Exit code
   0 when done, 1 when no such window. "mode" changes the display's resolution
   for the session (not kept in the registry), or restores the one the
   registry holds; exit code 0 when the system took it. */
#include "e2e_common.h"

int main(void)
{
    int count = 0;
    wchar_t **args = commandArguments(&count);
    if (args && count >= 3 && wcscmp(args[1], L"mode") == 0) {
        if (count == 3 && wcscmp(args[2], L"restore") == 0) {
            return ChangeDisplaySettingsExW(NULL, NULL, NULL, 0, NULL) == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
        }
        if (count != 4) {
            return 2;
        }
        DEVMODEW mode;
        memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        mode.dmPelsWidth = (DWORD)_wtoi(args[2]);
        mode.dmPelsHeight = (DWORD)_wtoi(args[3]);
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        return ChangeDisplaySettingsExW(NULL, &mode, NULL, CDS_FULLSCREEN, NULL) == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
    }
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
    if (wcscmp(args[1], L"minimize") == 0) {
        ShowWindow(window, SW_MINIMIZE);
        return IsIconic(window) ? 0 : 1;
    }
    if (wcscmp(args[1], L"sysclose") == 0) {
        return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    }
    return 2;
}
