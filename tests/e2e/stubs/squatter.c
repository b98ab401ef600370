/* squatter.exe "<name>" "<answer file>"
   Another program that makes a named mutex first under the name the launcher
   claims ("Local\<name>.<the user's SID>"), owned by another account (the
   system's) and open to everyone, and holds it. Writes "holding" to the
   answer file once it does, then runs until it is ended. */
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
    PSID system = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
        !GetTokenInformation(token, TokenUser, user, sizeof user, &size) ||
        !ConvertSidToStringSidW(((TOKEN_USER *)user)->User.Sid, &sid) ||
        !ConvertStringSidToSidW(L"S-1-5-18", &system)) {
        return 1;
    }
    wchar_t name[512];
    _snwprintf(name, sizeof name / sizeof name[0], L"Local\\%ls.%ls", args[1], sid);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&descriptor, system, FALSE);
    SetSecurityDescriptorDacl(&descriptor, TRUE, NULL, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    HANDLE mutex = CreateMutexW(&attributes, TRUE, name);
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 1;
    }
    if (!writeWholeFile(args[2], "holding", 7)) {
        return 1;
    }
    Sleep(INFINITE);
    return 0;
}
