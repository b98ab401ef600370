// Child processes: created from a command line, or through the shell.

#include "platform/windows/WindowsPlatform.h"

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

// Should the launcher already sit in a job that admits no other (Windows 7
// does not nest jobs), the child runs untied rather than not at all.
void WindowsPlatform::tieToLauncher(HANDLE process, const std::string& child) {
    HANDLE job = makeKillOnCloseJob();
    if (job && AssignProcessToJobObject(job, process)) {
        jobs_.push_back(job);
        return;
    }
    const DWORD error = GetLastError();
    if (job) CloseHandle(job);
    traceFailure(child + " runs untied: it could not be put in a job that ends it with the launcher: error " +
                 std::to_string(error));
}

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
    // A console program started hidden gets a console of its own that has no
    // window at all. A new console with a window (CREATE_NEW_CONSOLE) may be
    // handed to the default terminal application, which does not keep it
    // hidden; a windowed program ignores the flag and follows wShowWindow.
    if (show == ShowState::hidden) flags |= CREATE_NO_WINDOW;
    // A tied child is tied before it runs its first instruction.
    if (tiedToLauncher) flags |= CREATE_SUSPENDED;

    PROCESS_INFORMATION created{};
    BOOL made;
    {
        const StandardLibrarySearchForChildren standardSearch;
        made = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                              &created);
    }
    if (!made) return {false, 0, GetLastError()};

    if (tiedToLauncher) {
        tieToLauncher(created.hProcess, commandLine);
        // A child left suspended would hang silently (no music, nothing to
        // see): it is ended instead, and the start counts as failed.
        if (ResumeThread(created.hThread) == static_cast<DWORD>(-1)) {
            const DWORD error = GetLastError();
            TerminateProcess(created.hProcess, error);
            CloseHandle(created.hThread);
            CloseHandle(created.hProcess);
            traceFailure(commandLine + " was ended before it ran: it could not be resumed: error " +
                         std::to_string(error));
            return {false, 0, error};
        }
    }
    CloseHandle(created.hThread);
    return {true, reinterpret_cast<ProcessHandle>(created.hProcess), 0};
}

ChildStart WindowsPlatform::shellStart(const std::string& file, const std::string& parameters, ShowState show,
                                      bool tiedToLauncher) {
    // The shell and COM are needed only when a program could not be created
    // directly; they are loaded then, not at every start of the launcher.
    if (!shellExecuteEx_) {
        shellExecuteEx_ = systemFunction<ShellExecuteExFunction>(L"shell32.dll", "ShellExecuteExW");
        if (!shellExecuteEx_) return {false, 0, GetLastError()};
        const auto coInitializeEx = systemFunction<CoInitializeExFunction>(L"ole32.dll", "CoInitializeEx");
        if (coInitializeEx &&
            SUCCEEDED(coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
            coUninitialize_ = systemFunction<CoUninitializeFunction>(L"ole32.dll", "CoUninitialize");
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
    // The shell has no way to ask for a console without a window: a console
    // program it starts hidden gets a new console with a window, shown as
    // nShow says (the default terminal application may not keep it hidden).
    execute.nShow = showCommand(show);
    BOOL executed;
    {
        const StandardLibrarySearchForChildren standardSearch;
        executed = shellExecuteEx_(&execute);
    }
    if (!executed) return {false, 0, GetLastError()};
    // The shell's process is already running: it is tied as soon as it is
    // known, and whatever it did before that is not undone by the tie.
    if (execute.hProcess && tiedToLauncher) tieToLauncher(execute.hProcess, file);
    return {true, reinterpret_cast<ProcessHandle>(execute.hProcess), 0};
}

void WindowsPlatform::terminateProcess(ProcessHandle process, std::uint32_t exitCode) {
    if (process) TerminateProcess(reinterpret_cast<HANDLE>(process), exitCode);
}

void WindowsPlatform::closeProcess(ProcessHandle process) {
    if (process) CloseHandle(reinterpret_cast<HANDLE>(process));
}

}  // namespace kestomat
