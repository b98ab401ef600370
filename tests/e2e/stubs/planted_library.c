/* A library planted beside kestomat.exe under a system library's name
   (d3d9.dll, dinput8.dll, wined3d.dll, ...), as wrapper libraries of other
   programs lie in game folders. Built once per name. Loading it appends "<its name> <process's exe>"
   to planted-libraries.log in the current folder, and then refuses to load, so
   a program that loads it would lose that library altogether. */
#include "e2e_common.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t library[MAX_PATH] = L"";
        wchar_t program[MAX_PATH] = L"";
        GetModuleFileNameW(instance, library, MAX_PATH);
        GetModuleFileNameW(NULL, program, MAX_PATH);
        FILE *log = _wfopen(L"planted-libraries.log", L"a");
        if (log) {
            fwprintf(log, L"%ls %ls\n", library, program);
            fclose(log);
        }
        return FALSE;
    }
    return TRUE;
}
