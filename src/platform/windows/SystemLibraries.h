#pragma once
// The system libraries that are not KnownDLLs (Direct3D 9, DirectInput 8,
// the multimedia timer, the shell and COM), loaded from the system folder only and
// looked up by name, once each. Windows would otherwise look for them in the
// program's own folder first, where a game folder often holds wrapper
// libraries of other programs; kestomat.exe imports only KnownDLLs.

// NOMINMAX and WIN32_LEAN_AND_MEAN come with the adapter's target.
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif

#include <windows.h>
#include <d3d9.h>
#include <dinput.h>
#include <objbase.h>
#include <shellapi.h>

namespace kestomat {

// First thing in the process: every library loaded from now on, and every
// library those load, comes from the system folder. Where the system cannot
// (Windows 7 without its loader update), the current folder at least leaves
// the search order.
void restrictLibrarySearchToSystemFolder();

// While one lives, a child process started gets the standard library search
// order. Only the fallback above is inherited by children (SetDllDirectoryW
// is, SetDefaultDllDirectories is not), and without the current folder an
// emulator that loads its plug-ins from there would not find them. Only the
// launcher's thread starts children; the game controllers' thread loads its
// libraries when it starts, once the title shows, and again only when devices
// change, so on such a system a library it loads in the moment a child starts
// could be looked for in the current folder too.
class StandardLibrarySearchForChildren {
public:
    StandardLibrarySearchForChildren();
    ~StandardLibrarySearchForChildren();
    StandardLibrarySearchForChildren(const StandardLibrarySearchForChildren&) = delete;
    StandardLibrarySearchForChildren& operator=(const StandardLibrarySearchForChildren&) = delete;
};

// A library from the system folder; nullptr when it is not there.
HMODULE loadSystemLibrary(const wchar_t* name);

// An entry point of a library from the system folder, nullptr when either is
// missing. The library stays loaded for the rest of the process.
template <typename Function>
Function systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = loadSystemLibrary(library);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT);
using DirectInput8CreateFunction = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);
using TimePeriodFunction = UINT(WINAPI*)(UINT);  // timeBeginPeriod, timeEndPeriod
using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
using CoInitializeExFunction = HRESULT(WINAPI*)(LPVOID, DWORD);
using CoUninitializeFunction = void(WINAPI*)();

// The system's Direct3D 9 object; nullptr when d3d9.dll or its entry point is
// missing, or the system declines.
IDirect3D9* createSystemDirect3D();

// The Direct3D object the title surface works with. kestomat.exe takes the
// system's (Direct3DSource.cpp); a test build of the launcher links its own
// source in its place, one that puts faults in front of the system's.
IDirect3D9* createDirect3D();

// The system's DirectInput 8 object (Unicode); nullptr when dinput8.dll or its
// entry point is missing, or the system declines.
IDirectInput8W* createSystemDirectInput(HINSTANCE instance);

// The DirectInput object the keyboard is read through. kestomat.exe takes the
// system's (DirectInputSource.cpp); so does a test build.
IDirectInput8W* createDirectInput(HINSTANCE instance);

// Called first on the game controllers' thread, before the controller library
// starts there (it makes its own DirectInput object through COM on that
// thread). kestomat.exe does nothing here (DirectInputSource.cpp); a test build
// registers a DirectInput of its own on this thread, one that adds scripted
// game controllers to the system's.
void prepareGameControllerThread();

}  // namespace kestomat
