#pragma once
// The bench programs' window, made with plain calls as the launcher's is: a
// 640 x 480 client area in a fixed frame with title bar, system menu and close
// box, centred on the screen, shown and brought to the front; the class
// background paints it. And the drain of its messages as the launcher's event
// wait makes it.

#include <windows.h>

inline constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
inline constexpr int clientWidth = 640;
inline constexpr int clientHeight = 480;
inline constexpr int stripHeight = 20;  // the ticker's strip along the bottom of the client area
inline constexpr int stripTop = 460;

// Registers `className` for `procedure` and opens the window. nullptr when it
// cannot be made.
inline HWND openBareWindow(HINSTANCE instance, WNDPROC procedure, const wchar_t* className, const wchar_t* title) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass)) return nullptr;
    RECT outer{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, windowStyle, FALSE, 0);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    HWND window = CreateWindowExW(0, className, title, windowStyle, left > 0 ? left : 0, top > 0 ? top : 0, width,
                                  height, nullptr, nullptr, instance, nullptr);
    if (!window) return nullptr;
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    return window;
}

// Every pending message, then one wait of at most 1 ms that brings none.
inline void drainBareMessages() {
    for (;;) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
