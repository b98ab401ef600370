/* squatter.exe "<name>" "<answer file>"
   Another program that makes a named mutex first under the name the launcher
   claims ("Local\<name>.<the user's SID>"), owned by another account (the
   system's) and open to everyone, and holds it. Writes "holding" to the
   answer file once it does, then runs until it is ended. */
#include "e2e_common.h"

int main(void)
{
    int count = 0;
    wchar_t **args = commandArguments(&count);
    if (!args || count != 3) {
        return 2;
    }
    wchar_t name[512];
    PSID system = NULL;
    if (!claimNameOfUser(args[1], name, sizeof name / sizeof name[0]) ||
        !ConvertStringSidToSidW(L"S-1-5-18", &system)) {
        return 1;
    }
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
