// Loading libraries from the system folder only.

#include "platform/windows/SystemLibraries.h"

#include <string>

namespace kestomat {

namespace {

// Set once the current folder has left the search order through the fallback.
bool currentFolderLeftSearch = false;

}  // namespace

void restrictLibrarySearchToSystemFolder() {
    // Looked up rather than imported: Windows 7 has it only with an update.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    // Without it, at least the current folder leaves the search order.
    currentFolderLeftSearch = SetDllDirectoryW(L"") != FALSE;
}

StandardLibrarySearchForChildren::StandardLibrarySearchForChildren() {
    if (currentFolderLeftSearch) SetDllDirectoryW(nullptr);
}

StandardLibrarySearchForChildren::~StandardLibrarySearchForChildren() {
    if (currentFolderLeftSearch) SetDllDirectoryW(L"");
}

HMODULE loadSystemLibrary(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;

    // A system without the search flags: the full path, with the libraries it
    // needs looked for beside it first.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

IDirect3D9* createSystemDirect3D() {
    static const auto direct3DCreate9 = systemFunction<Direct3DCreate9Function>(L"d3d9.dll", "Direct3DCreate9");
    return direct3DCreate9 ? direct3DCreate9(D3D_SDK_VERSION) : nullptr;
}

IDirectInput8W* createSystemDirectInput(HINSTANCE instance) {
    static const auto directInput8Create =
        systemFunction<DirectInput8CreateFunction>(L"dinput8.dll", "DirectInput8Create");
    void* created = nullptr;
    if (!directInput8Create ||
        FAILED(directInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W, &created, nullptr)))
        return nullptr;
    return static_cast<IDirectInput8W*>(created);
}

}  // namespace kestomat

// The multimedia timer for SDL. SDL holds a 1 ms timer resolution while it runs
// and calls timeBeginPeriod and timeEndPeriod through import slots of
// winmm.dll, which is not a KnownDLL: a winmm.dll lying beside the exe would be
// loaded before any guard of ours ran. These slots take the place of those
// imports, so kestomat.exe imports no winmm.dll and the calls go to the
// system's, loaded from the system folder as the launcher's own calls are.
namespace {

UINT WINAPI systemTimeBeginPeriod(UINT period) {
    static const auto timeBeginPeriod = kestomat::systemFunction<kestomat::TimePeriodFunction>(L"winmm.dll",
                                                                                               "timeBeginPeriod");
    return timeBeginPeriod ? timeBeginPeriod(period) : 97;  // TIMERR_NOCANDO
}

UINT WINAPI systemTimeEndPeriod(UINT period) {
    static const auto timeEndPeriod = kestomat::systemFunction<kestomat::TimePeriodFunction>(L"winmm.dll",
                                                                                             "timeEndPeriod");
    return timeEndPeriod ? timeEndPeriod(period) : 97;  // TIMERR_NOCANDO
}

}  // namespace

extern "C" {
kestomat::TimePeriodFunction __imp_timeBeginPeriod = &systemTimeBeginPeriod;
kestomat::TimePeriodFunction __imp_timeEndPeriod = &systemTimeEndPeriod;
}
