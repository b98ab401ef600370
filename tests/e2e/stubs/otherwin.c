/* otherwin.exe "<title>"
   Another program's window: opens a 320 x 200 top-level window with that title,
   puts it in front, and runs until it is closed. */
#include "e2e_common.h"

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int main(void)
{
    int count = 0;
    wchar_t **args = commandArguments(&count);
    if (!args || count != 2) {
        return 2;
    }
    HWND window = openPlainWindow(L"KestomatE2EOtherWindow", args[1], windowProcedure, 10, 10, 320, 200,
                                  SW_SHOWNORMAL);
    if (!window) {
        return 1;
    }
    SetForegroundWindow(window);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
