/* exitwatch <pid> <outfile>
   Opens the process with that id, writes "waiting" to outfile once it holds the
   process, waits for its end and then writes its exit code as eight hex digits.
   If the process cannot be opened, writes "open failed <error>". */
#include "e2e_common.h"

int exitwatchRun(int count, wchar_t **args)
{
    if (count != 3) {
        return 2;
    }
    DWORD pid = (DWORD)wcstoul(args[1], NULL, 10);
    const wchar_t *outPath = args[2];
    char line[64];

    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        int n = snprintf(line, sizeof line, "open failed %lu\n", (unsigned long)GetLastError());
        writeWholeFile(outPath, line, (size_t)n);
        return 1;
    }
    writeWholeFile(outPath, "waiting\n", 8);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    BOOL known = GetExitCodeProcess(process, &code);
    DWORD error = GetLastError();
    CloseHandle(process);
    if (!known) {
        int n = snprintf(line, sizeof line, "query failed %lu\n", (unsigned long)error);
        writeWholeFile(outPath, line, (size_t)n);
        return 1;
    }
    int n = snprintf(line, sizeof line, "%08lX\n", (unsigned long)code);
    writeWholeFile(outPath, line, (size_t)n);
    return 0;
}
