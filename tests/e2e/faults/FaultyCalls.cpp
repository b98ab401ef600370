// System calls that fail on request, for the launcher's fault-injecting test
// build (kestomat_faults.exe): before wWinMain runs, a few entries of the
// exe's own import table are pointed at stand-ins that fail as Windows can
// and Wine does not on its own, and pass every other call on to the system.
// What runs is the launcher's own handling of the failure.
//
// KESTOMAT_CALL_FAULTS, comma-separated (absent: nothing is replaced):
//   resume            ResumeThread of another process's thread fails
//                     (ERROR_ACCESS_DENIED) and leaves it suspended
//   job               AssignProcessToJobObject fails (ERROR_ACCESS_DENIED), as
//                     for a launcher inside a job on Windows 7, where jobs do not nest
//   window            CreateWindowExW fails (ERROR_NOT_ENOUGH_MEMORY)
//   font-broadcast    SendNotifyMessageW fails (ERROR_NOT_ENOUGH_QUOTA)
//   windows7-loader   the loader of Windows 7 without its update:
//                     kernel32 has no SetDefaultDllDirectories, and LoadLibraryExW
//                     refuses the LOAD_LIBRARY_SEARCH_* flags (ERROR_INVALID_PARAMETER);
//                     its LoadLibraryExW, SetDllDirectoryW and CreateProcessW calls
//                     are written to call-faults.log in the current folder, in order
//   slow-emulator-start  CreateProcessW of winuae.exe takes 3 s, as when an
//                     on-access virus scanner reads a program before it may start

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

bool faultAsked(const char* name) {
    const char* list = std::getenv("KESTOMAT_CALL_FAULTS");
    if (!list) return false;
    const std::string text = std::string(",") + list + ",";
    return text.find(std::string(",") + name + ",") != std::string::npos;
}

void logCall(const std::string& line) {
    if (FILE* log = std::fopen("call-faults.log", "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

std::string narrow(const wchar_t* wide) {
    std::string text;
    for (; wide && *wide; ++wide) text += *wide < 0x80 ? static_cast<char>(*wide) : '?';
    return text;
}

// Points the exe's import of `function` at `replacement`; the system's own
// entry point is returned (nullptr when the exe does not import it).
void* replaceImport(const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name;
         ++library) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return original;
        }
    }
    return nullptr;
}

template <typename Function>
Function replace(const char* name, Function replacement) {
    return reinterpret_cast<Function>(replaceImport(name, reinterpret_cast<void*>(replacement)));
}

decltype(&ResumeThread) realResumeThread;
decltype(&GetProcAddress) realGetProcAddress;
decltype(&LoadLibraryExW) realLoadLibraryExW;
decltype(&SetDllDirectoryW) realSetDllDirectoryW;
decltype(&CreateProcessW) realCreateProcessW;

DWORD WINAPI failingResumeThread(HANDLE thread) {
    if (GetProcessIdOfThread(thread) == GetCurrentProcessId()) return realResumeThread(thread);
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
}

BOOL WINAPI failingAssignProcessToJobObject(HANDLE, HANDLE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HWND WINAPI failingCreateWindowExW(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                   LPVOID) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL WINAPI failingSendNotifyMessageW(HWND, UINT, WPARAM, LPARAM) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}

FARPROC WINAPI windows7GetProcAddress(HMODULE module, LPCSTR name) {
    const bool byName = reinterpret_cast<ULONG_PTR>(name) > 0xFFFF;
    if (byName && (std::strcmp(name, "SetDefaultDllDirectories") == 0 || std::strcmp(name, "AddDllDirectory") == 0)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return realGetProcAddress(module, name);
}

constexpr DWORD searchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                              LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                              LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

HMODULE WINAPI windows7LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    if (flags & searchFlags) {
        logCall("LoadLibraryExW " + narrow(name) + " refused");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HMODULE module = realLoadLibraryExW(name, file, flags);
    logCall("LoadLibraryExW " + narrow(name) + (flags == LOAD_WITH_ALTERED_SEARCH_PATH ? " altered-search" : "") +
            (module ? " loaded" : " failed"));
    return module;
}

BOOL WINAPI loggedSetDllDirectoryW(LPCWSTR folder) {
    logCall(folder ? "SetDllDirectoryW \"" + narrow(folder) + "\"" : "SetDllDirectoryW null");
    return realSetDllDirectoryW(folder);
}

BOOL WINAPI loggedCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                                 LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                 LPPROCESS_INFORMATION created) {
    logCall("CreateProcessW " + narrow(commandLine));
    return realCreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                              environment, folder, startup, created);
}

BOOL WINAPI slowCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                               LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                               LPPROCESS_INFORMATION created) {
    if (commandLine && std::wcsstr(commandLine, L"winuae.exe")) Sleep(3000);
    return realCreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                              environment, folder, startup, created);
}

bool installFaults() {
    if (faultAsked("resume")) realResumeThread = replace("ResumeThread", &failingResumeThread);
    if (faultAsked("job")) replace("AssignProcessToJobObject", &failingAssignProcessToJobObject);
    if (faultAsked("window")) replace("CreateWindowExW", &failingCreateWindowExW);
    if (faultAsked("font-broadcast")) replace("SendNotifyMessageW", &failingSendNotifyMessageW);
    if (faultAsked("windows7-loader")) {
        realGetProcAddress = replace("GetProcAddress", &windows7GetProcAddress);
        realLoadLibraryExW = replace("LoadLibraryExW", &windows7LoadLibraryExW);
        realSetDllDirectoryW = replace("SetDllDirectoryW", &loggedSetDllDirectoryW);
        realCreateProcessW = replace("CreateProcessW", &loggedCreateProcessW);
    } else if (faultAsked("slow-emulator-start")) {
        realCreateProcessW = replace("CreateProcessW", &slowCreateProcessW);
    }
    return true;
}

// Before wWinMain: the process's first library search is already affected.
[[maybe_unused]] const bool installed = installFaults();

}  // namespace
