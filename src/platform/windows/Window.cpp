// The launcher window, its message handling and the event wait.

#include "platform/windows/WindowsPlatform.h"

#include "platform/WindowPlacement.h"
#include "platform/windows/MessageWait.h"
#include "platform/windows/Utf16.h"

namespace kestomat {

namespace {

constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD windowExStyle = 0;

}  // namespace

// The launcher ends without a message when its window cannot be made; the
// trace tells why.
bool WindowsPlatform::windowNotMade(const char* why) {
    traceFailure(std::string("the launcher window could not be made: ") + why + ": error " +
                 std::to_string(GetLastError()));
    return false;
}

bool WindowsPlatform::openLauncherWindow(const std::string& title, int clientWidth, int clientHeight) {
    if (window_) return false;

    if (!windowClass_) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = 0;  // the client area never changes size: no redraw on resizing
        windowClass.lpfnWndProc = &WindowsPlatform::windowProcedure;
        windowClass.hInstance = instance_;
        windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
        windowClass.hIconSm = LoadIconW(instance_, MAKEINTRESOURCEW(1));
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        windowClass.lpszClassName = launcherWindowClass;
        windowClass_ = RegisterClassExW(&windowClass);
        if (!windowClass_) return windowNotMade("its class could not be registered");
    }

    RECT outer{0, 0, clientWidth, clientHeight};
    if (!AdjustWindowRectEx(&outer, windowStyle, FALSE, windowExStyle))
        return windowNotMade("its frame could not be measured");
    const int outerWidth = outer.right - outer.left;
    const int outerHeight = outer.bottom - outer.top;
    const WindowOrigin origin =
        windowPlacement(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), outerWidth, outerHeight);

    const std::wstring wideTitle = toUtf16(title);
    HWND window = CreateWindowExW(windowExStyle, launcherWindowClass, wideTitle.c_str(), windowStyle, origin.left,
                                  origin.top, outerWidth, outerHeight, nullptr, nullptr, instance_, this);
    if (!window) return windowNotMade("it could not be created");
    window_ = window;

    // Shown and brought to the front; its first paint is left to the event wait.
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    return true;
}

WindowEvent WindowsPlatform::waitWindowEvent(int timeoutMs) {
    surface_.recoverWhenDue();
    if (!queuedEvents_.empty()) {
        const WindowEvent event = queuedEvents_.front();
        queuedEvents_.pop_front();
        return event;
    }

    const DWORD timeout = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
    return takeOneMessage(timeout) ? WindowEvent::message : WindowEvent::none;
}

LRESULT CALLBACK WindowsPlatform::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* platform = reinterpret_cast<WindowsPlatform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!platform) return DefWindowProcW(window, message, wParam, lParam);
    return platform->handleMessage(window, message, wParam, lParam);
}

LRESULT WindowsPlatform::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // A close request never destroys the window: the launcher decides.
        queuedEvents_.push_back(WindowEvent::closeRequest);
        return 0;

    case WM_ERASEBKGND:
        // Nothing is erased while the surface can show the picture; without
        // one (no surface yet, or given up) the class's brush erases as usual.
        if (!surface_.erasesBackground()) return 1;
        break;

    case WM_PAINT:
        if (surface_.paint(window)) return 0;
        break;

    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED && surface_.resized()) return 0;
        break;

    case WM_ACTIVATEAPP:
        // Sent when the program in front changes, to every window of the
        // program that is left and of the one that comes: the game
        // controllers are read only while ours is in front.
        controllers_.inFront(wParam != FALSE);
        break;

    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;

    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void WindowsPlatform::releaseWindow() {
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    controllers_.inFront(false);
    if (windowClass_) {
        UnregisterClassW(launcherWindowClass, instance_);
        windowClass_ = 0;
    }
    queuedEvents_.clear();
}

}  // namespace kestomat
