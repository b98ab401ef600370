/* Test double for the two outside programs the launcher starts (the tune player
   and the emulator). Built twice, as vsid.exe (console program) and winuae.exe
   (windowed program); the program name is taken from the file name it runs as.

   On start it appends one JSON line to the file named by KESTOMAT_STUB_LOG:
   how it was started (exact command line, current folder, show state; whether
   it has a console, whether that console has a window and whether the window
   is visible),
   which process started it, and its own process id. Then it stays alive until it
   is terminated. If KESTOMAT_STUB_QUIT lists its name (comma separated), it ends
   by itself right after writing the record, with exit code 7. */
#include "e2e_common.h"
#include <tlhelp32.h>

static DWORD parentProcessId(void)
{
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

static const wchar_t *baseName(const wchar_t *path)
{
    const wchar_t *base = path;
    for (const wchar_t *p = path; *p; ++p) {
        if (*p == L'\\' || *p == L'/') {
            base = p + 1;
        }
    }
    return base;
}

/* True when `name` is one of the comma-separated entries of `list` (case-insensitive). */
static int listNames(const wchar_t *list, const wchar_t *name)
{
    size_t nameLength = wcslen(name);
    const wchar_t *entry = list;
    while (*entry) {
        const wchar_t *end = wcschr(entry, L',');
        size_t length = end ? (size_t)(end - entry) : wcslen(entry);
        if (length == nameLength && _wcsnicmp(entry, name, length) == 0) {
            return 1;
        }
        if (!end) {
            break;
        }
        entry = end + 1;
    }
    return 0;
}

int main(void)
{
    wchar_t modulePath[MAX_PATH] = L"";
    GetModuleFileNameW(NULL, modulePath, MAX_PATH);
    wchar_t program[MAX_PATH];
    wcsncpy(program, baseName(modulePath), MAX_PATH - 1);
    program[MAX_PATH - 1] = L'\0';
    wchar_t *dot = wcsrchr(program, L'.');
    if (dot && _wcsicmp(dot, L".exe") == 0) {
        *dot = L'\0';
    }

    wchar_t currentFolder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, currentFolder);

    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);

    /* A console without a window still answers on its output handle. */
    DWORD consoleMode = 0;
    BOOL hasConsole = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &consoleMode);
    HWND consoleWindow = GetConsoleWindow();

    TextBuffer record = {0};
    textAppend(&record, "{\"program\": ");
    textAppendJsonString(&record, program);
    textAppend(&record, ", \"module\": ");
    textAppendJsonString(&record, modulePath);
    textAppend(&record, ", \"command_line\": ");
    textAppendJsonString(&record, GetCommandLineW());
    textAppend(&record, ", \"current_folder\": ");
    textAppendJsonString(&record, currentFolder);
    textAppendFormat(&record, ", \"pid\": %lu, \"parent_pid\": %lu",
                     (unsigned long)GetCurrentProcessId(), (unsigned long)parentProcessId());
    textAppendFormat(&record, ", \"startup_flags\": %lu, \"show_window\": %u",
                     (unsigned long)startup.dwFlags, (unsigned)startup.wShowWindow);
    textAppendFormat(&record, ", \"has_console\": %s, \"console_window\": %s, \"console_visible\": %s}\n",
                     hasConsole ? "true" : "false", consoleWindow ? "true" : "false",
                     consoleWindow && IsWindowVisible(consoleWindow) ? "true" : "false");

    wchar_t logPath[MAX_PATH] = L"";
    if (GetEnvironmentVariableW(L"KESTOMAT_STUB_LOG", logPath, MAX_PATH) > 0) {
        HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (log != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(log, record.data, (DWORD)record.length, &written, NULL);
            CloseHandle(log);
        }
    }

    wchar_t quitList[256] = L"";
    if (GetEnvironmentVariableW(L"KESTOMAT_STUB_QUIT", quitList, 256) > 0 && listNames(quitList, program)) {
        return 7;
    }
    for (;;) {
        Sleep(1000);
    }
}
