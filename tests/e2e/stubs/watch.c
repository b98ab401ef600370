/* watch <pid> <outfile>
   Looks at another Windows process from outside, once, and writes what it saw
   as one JSON object:

     {"pid", "opened", "running", "exit_code",
      "gdi_objects", "gdi_objects_peak", "user_objects", "user_objects_peak",
      "handles", "handles_listed", "working_set", "peak_working_set", "private_bytes",
      "pagefile", "peak_pagefile", "gdi_table_objects", "windows", "in_job"}

   Counts the system cannot give are null, not 0: GetGuiResources, for one, is
   not implemented everywhere (it fails with ERROR_CALL_NOT_IMPLEMENTED under
   Wine). "handles_listed" counts the process's entries in the system's list of
   open handles, beside GetProcessHandleCount. "gdi_table_objects" counts the live entries of the process's GDI
   handle table, read through its PEB (GdiSharedHandleTable); "windows" counts
   the windows, top-level and child, that belong to the process. "in_job" is
   IsProcessInJob for any job. Memory figures are in bytes. */
#include "e2e_common.h"
#include <psapi.h>
#include <winternl.h>

/* One entry of the GDI handle table, as the system lays it out on 64-bit. */
typedef struct {
    unsigned long long object;
    unsigned short ownerProcessId;
    unsigned short ownerCount;
    unsigned short unique;
    unsigned char type;
    unsigned char flags;
    unsigned long long userPointer;
} GdiHandleEntry;

#define GDI_HANDLE_COUNT 0x10000
#define PEB_GDI_SHARED_HANDLE_TABLE 0xF8 /* offset in the 64-bit PEB */

typedef NTSTATUS(NTAPI *QueryInformationProcess)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
typedef NTSTATUS(NTAPI *QuerySystemInformation)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

/* One open handle in the system's list of them (SystemHandleInformation). */
typedef struct {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
} SystemHandleEntry;

#define SYSTEM_HANDLE_INFORMATION 16
#define STATUS_INFO_LENGTH_MISMATCH_CODE ((NTSTATUS)0xC0000004L)

/* The process's handles counted in the system's list of all open handles;
   -1 when the list cannot be had. */
static long listedHandles(DWORD pid)
{
    QuerySystemInformation query =
        (QuerySystemInformation)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query) {
        return -1;
    }
    ULONG size = 1 << 16;
    for (int attempt = 0; attempt < 12; ++attempt, size *= 2) {
        char *buffer = (char *)malloc(size);
        if (!buffer) {
            return -1;
        }
        ULONG needed = 0;
        NTSTATUS status = query((SYSTEM_INFORMATION_CLASS)SYSTEM_HANDLE_INFORMATION, buffer, size, &needed);
        if (status == STATUS_INFO_LENGTH_MISMATCH_CODE) {
            free(buffer);
            continue;
        }
        long count = -1;
        if (status == 0) {
            ULONG entries = *(ULONG *)buffer;
            const SystemHandleEntry *entry = (const SystemHandleEntry *)(buffer + sizeof(ULONG_PTR));
            count = 0;
            for (ULONG i = 0; i < entries; ++i) {
                if (entry[i].ownerPid == pid) {
                    ++count;
                }
            }
        }
        free(buffer);
        return count;
    }
    return -1;
}

/* Live entries of the process's GDI handle table; -1 when it cannot be read. */
static long gdiTableObjects(HANDLE process, DWORD pid)
{
    QueryInformationProcess query =
        (QueryInformationProcess)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    if (!query) {
        return -1;
    }
    PROCESS_BASIC_INFORMATION basic;
    ULONG length = 0;
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0 || !basic.PebBaseAddress) {
        return -1;
    }
    unsigned long long tableAddress = 0;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, (const char *)basic.PebBaseAddress + PEB_GDI_SHARED_HANDLE_TABLE,
                           &tableAddress, sizeof tableAddress, &read) ||
        read != sizeof tableAddress || !tableAddress) {
        return -1;
    }
    GdiHandleEntry *table = (GdiHandleEntry *)malloc(sizeof(GdiHandleEntry) * GDI_HANDLE_COUNT);
    if (!table) {
        return -1;
    }
    long live = -1;
    if (ReadProcessMemory(process, (const void *)(ULONG_PTR)tableAddress, table,
                          sizeof(GdiHandleEntry) * GDI_HANDLE_COUNT, &read) &&
        read == sizeof(GdiHandleEntry) * GDI_HANDLE_COUNT) {
        live = 0;
        for (unsigned i = 0; i < GDI_HANDLE_COUNT; ++i) {
            /* A table shared by the whole session names each entry's owner;
               a table of the process's own leaves the owner 0. */
            if (table[i].type != 0 &&
                (table[i].ownerProcessId == 0 || table[i].ownerProcessId == (unsigned short)pid)) {
                ++live;
            }
        }
    }
    free(table);
    return live;
}

typedef struct {
    DWORD pid;
    long count;
} WindowCount;

static BOOL CALLBACK countChild(HWND window, LPARAM context)
{
    WindowCount *windows = (WindowCount *)context;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == windows->pid) {
        ++windows->count;
    }
    return TRUE;
}

static BOOL CALLBACK countTopLevel(HWND window, LPARAM context)
{
    countChild(window, context);
    EnumChildWindows(window, countChild, context); /* every descendant, at any depth */
    return TRUE;
}

/* GetGuiResources, or -1 when the system does not count them. */
static long guiResources(HANDLE process, DWORD which)
{
    SetLastError(0);
    DWORD count = GetGuiResources(process, which);
    if (count == 0 && GetLastError() != 0) {
        return -1;
    }
    return (long)count;
}

static void appendCount(TextBuffer *text, const char *name, long long value)
{
    if (value < 0) {
        textAppendFormat(text, ", \"%s\": null", name);
    } else {
        textAppendFormat(text, ", \"%s\": %lld", name, value);
    }
}

int watchRun(int count, wchar_t **args)
{
    if (count != 3) {
        return 2;
    }
    DWORD pid = (DWORD)wcstoul(args[1], NULL, 10);
    const wchar_t *outPath = args[2];

    TextBuffer result = {0};
    textAppendFormat(&result, "{\"pid\": %lu", (unsigned long)pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, pid);
    if (!process) {
        textAppendFormat(&result, ", \"opened\": false, \"error\": %lu}\n", (unsigned long)GetLastError());
        writeWholeFile(outPath, result.data, result.length);
        free(result.data);
        return 1;
    }
    DWORD exitCode = 0;
    BOOL running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    GetExitCodeProcess(process, &exitCode);
    textAppendFormat(&result, ", \"opened\": true, \"running\": %s", running ? "true" : "false");
    appendCount(&result, "exit_code", running ? -1 : (long long)exitCode);

    appendCount(&result, "gdi_objects", guiResources(process, GR_GDIOBJECTS));
    appendCount(&result, "gdi_objects_peak", guiResources(process, 2 /* GR_GDIOBJECTS_PEAK */));
    appendCount(&result, "user_objects", guiResources(process, GR_USEROBJECTS));
    appendCount(&result, "user_objects_peak", guiResources(process, 4 /* GR_USEROBJECTS_PEAK */));

    DWORD handles = 0;
    appendCount(&result, "handles", GetProcessHandleCount(process, &handles) ? (long long)handles : -1);
    appendCount(&result, "handles_listed", listedHandles(pid));

    PROCESS_MEMORY_COUNTERS_EX memory;
    memset(&memory, 0, sizeof memory);
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS *)&memory, sizeof memory)) {
        appendCount(&result, "working_set", (long long)memory.WorkingSetSize);
        appendCount(&result, "peak_working_set", (long long)memory.PeakWorkingSetSize);
        appendCount(&result, "private_bytes", (long long)memory.PrivateUsage);
        appendCount(&result, "pagefile", (long long)memory.PagefileUsage);
        appendCount(&result, "peak_pagefile", (long long)memory.PeakPagefileUsage);
    } else {
        textAppend(&result, ", \"working_set\": null, \"peak_working_set\": null, \"private_bytes\": null"
                            ", \"pagefile\": null, \"peak_pagefile\": null");
    }

    appendCount(&result, "gdi_table_objects", gdiTableObjects(process, pid));
    WindowCount windows = {pid, 0};
    EnumWindows(countTopLevel, (LPARAM)&windows);
    appendCount(&result, "windows", windows.count);

    BOOL inJob = FALSE;
    if (IsProcessInJob(process, NULL, &inJob)) {
        textAppendFormat(&result, ", \"in_job\": %s", inJob ? "true" : "false");
    } else {
        textAppend(&result, ", \"in_job\": null");
    }
    textAppend(&result, "}\n");
    CloseHandle(process);
    int written = writeWholeFile(outPath, result.data, result.length);
    free(result.data);
    return written ? 0 : 1;
}
