/* claimholder.exe "<name>" "<answer file>"
   Another program that opens the launcher's claim ("Local\<name>.<the user's
   SID>", the mutex a running launcher made) with SYNCHRONIZE access only, as a
   second start waiting on it or any tool that looks at it does, and keeps the
   handle without ever waiting on it. While it does, the mutex outlives a
   launcher that is killed, and the system marks it abandoned. Writes "holding"
   to the answer file once it holds the handle, then runs until it is ended.
   Ends with 1 (and no answer) when there is no such mutex. */
#include "e2e_common.h"

#include <sddl.h>

int main(void)
{
    int count = 0;
    wchar_t **args = commandArguments(&count);
    if (!args || count != 3) {
        return 2;
    }
    HANDLE token = NULL;
    BYTE user[256];
    DWORD size = 0;
    wchar_t *sid = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
        !GetTokenInformation(token, TokenUser, user, sizeof user, &size) ||
        !ConvertSidToStringSidW(((TOKEN_USER *)user)->User.Sid, &sid)) {
        return 1;
    }
    wchar_t name[512];
    _snwprintf(name, sizeof name / sizeof name[0], L"Local\\%ls.%ls", args[1], sid);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (!mutex) {
        return 1;
    }
    if (!writeWholeFile(args[2], "holding", 7)) {
        return 1;
    }
    Sleep(INFINITE);
    return 0;
}
