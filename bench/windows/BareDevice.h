#pragma once
// The bench programs' Direct3D device, made with plain calls as the
// launcher's title surface is: windowed on the window itself, a back buffer of
// the client's size in the desktop's format, kept after Present
// (D3DSWAPEFFECT_COPY), cleared to one colour. nullptr when it cannot be made.

#include <windows.h>
#include <d3d9.h>

inline IDirect3DDevice9* makeBareDevice(IDirect3D9* direct3d, HWND window, UINT width, UINT height,
                                        D3DCOLOR clearColour) {
    D3DDISPLAYMODE desktop{};
    if (FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) return nullptr;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = desktop.Format;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    IDirect3DDevice9* made = nullptr;
    if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters, &made)))
        return nullptr;
    made->Clear(0, nullptr, D3DCLEAR_TARGET, clearColour, 1.0f, 0);
    return made;
}
