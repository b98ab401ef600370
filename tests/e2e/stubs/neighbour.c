/* neighbour.exe hung "<title>"
   neighbour.exe record "<title>" <record file>
   Another program's top-level window on the desktop. "hung" shows the window,
   takes its messages for a moment, then stops taking any (as a program does
   that is stuck or stopped in a debugger) until it is killed. "record" takes
   its messages and appends "wParam lParam" as a line to the record file for
   each WM_FONTCHANGE it receives. The harness finds the window by its title. */
#include "e2e_common.h"

static const wchar_t *recordPath;

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_FONTCHANGE && recordPath) {
        FILE *record = _wfopen(recordPath, L"a");
        if (record) {
            fprintf(record, "%llu %llu\n", (unsigned long long)wParam, (unsigned long long)lParam);
            fclose(record);
        }
        return 0;
    }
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
    if (!args || count < 3) {
        return 2;
    }
    const int hung = wcscmp(args[1], L"hung") == 0;
    if (!hung && (wcscmp(args[1], L"record") != 0 || count != 4)) {
        return 2;
    }
    recordPath = hung ? NULL : args[3];

    if (!openPlainWindow(L"KestomatE2ENeighbour", args[2], windowProcedure, 20, 20, 240, 120, SW_SHOWNOACTIVATE)) {
        return 1;
    }
    MSG message;
    if (hung) {
        /* Answer for a second, so the window is fully there, then never again. */
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 1000) {
            while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(10);
        }
        for (;;) {
            Sleep(INFINITE);
        }
    }
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
