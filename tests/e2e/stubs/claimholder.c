/* claimholder.exe "<name>" "<answer file>"
   Another program that opens the launcher's claim ("Local\<name>.<the user's
   SID>", the mutex a running launcher made) with SYNCHRONIZE access only, as a
   second start waiting on it or any tool that looks at it does, and keeps the
   handle without ever waiting on it. While it does, the mutex outlives a
   launcher that is killed, and the system marks it abandoned. Writes "holding"
   to the answer file once it holds the handle, then runs until it is ended.
   Ends with 1 (and no answer) when there is no such mutex. */
#include "e2e_common.h"

int main(void)
{
    int count = 0;
    wchar_t **args = commandArguments(&count);
    if (!args || count != 3) {
        return 2;
    }
    wchar_t name[512];
    if (!claimNameOfUser(args[1], name, sizeof name / sizeof name[0])) {
        return 1;
    }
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
