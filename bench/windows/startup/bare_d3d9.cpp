// bare_d3d9.exe: the least a program needs to put a 640 x 480 Direct3D 9
// picture on the screen the way the launcher does, to measure the launcher's
// start-up and memory against. One top-level window with the launcher's style
// (title bar, system menu, close box, fixed frame), a 640 x 480 client area,
// centred on the screen; a windowed HAL device on the window itself with a
// 640 x 480 back buffer in the desktop's format, kept after presenting; the back
// buffer cleared once to a known colour, (32, 192, 96), and presented on every
// WM_PAINT; an event loop that waits 1 ms at a time. A close request ends it.

#include <windows.h>
#include <d3d9.h>

namespace {

constexpr int clientWidth = 640;
constexpr int clientHeight = 480;
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr D3DCOLOR clearColour = D3DCOLOR_XRGB(32, 192, 96);

IDirect3DDevice9* device = nullptr;
bool closing = false;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        if (device) {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            device->Present(nullptr, nullptr, nullptr, nullptr);
            EndPaint(window, &paint);
            return 0;
        }
        break;
    case WM_CLOSE:
        closing = true;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int centred(int screen, int outer) {
    return (screen - (outer < screen ? outer : screen)) / 2;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d) return 1;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = L"BareDirect3D9Window";
    if (!RegisterClassExW(&windowClass)) return 2;

    RECT outer{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, windowStyle, FALSE, 0);
    const int outerWidth = outer.right - outer.left;
    const int outerHeight = outer.bottom - outer.top;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Bare D3D9", windowStyle,
                                  centred(GetSystemMetrics(SM_CXSCREEN), outerWidth),
                                  centred(GetSystemMetrics(SM_CYSCREEN), outerHeight), outerWidth, outerHeight,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 3;
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);

    D3DDISPLAYMODE desktop{};
    if (FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) return 4;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = clientWidth;
    parameters.BackBufferHeight = clientHeight;
    parameters.BackBufferFormat = desktop.Format;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                                      &device)))
        return 5;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, clearColour, 1.0f, 0);

    while (!closing) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    device->Release();
    DestroyWindow(window);
    direct3d->Release();
    return 0;
}
