// Child processes: created from a command line, or through the shell.

#include "platform/windows/WindowsPlatform.h"

#include <shellapi.h>
#include <objbase.h>

#include "platform/windows/Utf16.h"

namespace kestomat {

namespace {

WORD showCommand(ShowState show) {
    return show == ShowState::hidden ? SW_HIDE : SW_SHOWNORMAL;
}

// A job that ends its members when its last handle closes, which happens
// when the launcher's process ends, however it ends.
HANDLE makeKillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

ChildStart WindowsPlatform::createProcess(const std::string& commandLine, ShowState show, bool tiedToLauncher) {
    // CreateProcessW may write into its command line: it gets a copy of its own.
    std::wstring wide = toUtf16(commandLine);
    std::vector<wchar_t> writable(wide.begin(), wide.end());
    writable.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand(show);

    DWORD flags = NORMAL_PRIORITY_CLASS;
    if (show == ShowState::hidden) flags |= CREATE_NEW_CONSOLE;
    HANDLE job = tiedToLauncher ? makeKillOnCloseJob() : nullptr;
    if (job) flags |= CREATE_SUSPENDED;

    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &created)) {
        if (job) CloseHandle(job);
        return {};
    }

    if (job) {
        // Should the launcher already sit in a job that admits no other, the
        // child runs untied rather than not at all.
        if (AssignProcessToJobObject(job, created.hProcess))
            jobs_.push_back(job);
        else
            CloseHandle(job);
        ResumeThread(created.hThread);
    }
    CloseHandle(created.hThread);
    return {true, reinterpret_cast<ProcessHandle>(created.hProcess)};
}

ChildStart WindowsPlatform::shellStart(const std::string& file, const std::string& parameters, ShowState show) {
    // The shell and COM are needed only when a program could not be created
    // directly; they are loaded then, not at every start of the launcher.
    if (!shellExecuteEx_) {
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        HMODULE com = LoadLibraryW(L"ole32.dll");
        if (!shell || !com) return {};
        shellExecuteEx_ = reinterpret_cast<ShellExecuteExFunction>(
            reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExW")));
        coInitializeEx_ = reinterpret_cast<CoInitializeExFunction>(
            reinterpret_cast<void*>(GetProcAddress(com, "CoInitializeEx")));
        coUninitialize_ = reinterpret_cast<CoUninitializeFunction>(
            reinterpret_cast<void*>(GetProcAddress(com, "CoUninitialize")));
        if (!shellExecuteEx_) return {};
    }
    if (!comInitialised_ && coInitializeEx_) {
        const HRESULT result = coInitializeEx_(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        comInitialised_ = SUCCEEDED(result);
    }

    const std::wstring wideFile = toUtf16(file);
    const std::wstring wideParameters = toUtf16(parameters);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.hwnd = nullptr;
    execute.lpVerb = nullptr;
    execute.lpFile = wideFile.c_str();
    execute.lpParameters = wideParameters.empty() ? nullptr : wideParameters.c_str();
    execute.lpDirectory = nullptr;
    execute.nShow = showCommand(show);
    if (!shellExecuteEx_(&execute)) return {};
    return {true, reinterpret_cast<ProcessHandle>(execute.hProcess)};
}

void WindowsPlatform::terminateProcess(ProcessHandle process, std::uint32_t exitCode) {
    if (process) TerminateProcess(reinterpret_cast<HANDLE>(process), exitCode);
}

void WindowsPlatform::closeProcess(ProcessHandle process) {
    if (process) CloseHandle(reinterpret_cast<HANDLE>(process));
}

}  // namespace kestomat
