/* procs <outfile>
   Writes every running Windows process of this Wine session as one JSON line:
   {"pid": ..., "parent_pid": ..., "exe": "..."}. */
#include "e2e_common.h"
#include <tlhelp32.h>

/* Returns 2 for a wrong argument count, 1 when the snapshot or the output file fails, 0 once the
   list is written. */
int procsRun(int count, wchar_t **args)
{
    if (count != 2) {
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 1;
    }
    TextBuffer result = {0};
    textAppend(&result, "");
    PROCESSENTRY32W entry;
    /* Process32FirstW fails unless dwSize is set beforehand, and the loop would then list nothing. */
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        textAppendFormat(&result, "{\"pid\": %lu, \"parent_pid\": %lu, \"exe\": ",
                         (unsigned long)entry.th32ProcessID, (unsigned long)entry.th32ParentProcessID);
        /* szExeFile is the bare file name without its folder, so programs of the same name are
           told apart by pid. */
        textAppendJsonString(&result, entry.szExeFile);
        textAppend(&result, "}\n");
    }
    CloseHandle(snapshot);
    int written = writeWholeFile(args[1], result.data, result.length);
    free(result.data);
    return written ? 0 : 1;
}
