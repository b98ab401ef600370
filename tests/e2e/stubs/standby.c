/* standby.exe
   Keeps a prefix's Wine session up between end-to-end cases: while one Wine
   program runs, wineserver and Wine's services (services.exe, the drivers'
   winedevice.exe, plugplay.exe, svchost.exe, rpcss.exe) stay up, so a case's
   first program does not wait for them to start again. It uses no window,
   window station or desktop, so it belongs to no X display and outlives the
   cases' X servers. It runs until it is ended.

   Between cases it takes requests on its standard input, one a line, in UTF-8,
   and answers each with a line:
     forgetfonts<TAB><folder>   takes out of the session the fonts that programs
                                added from files in the folder (named as a Unix
                                path with backslashes, as Wine's font cache holds
                                it; matched without regard to case) and answers
                                with how many faces it took out.
   Wine keeps a font a program adds (AddFontResource) for the rest of the
   session, as Windows does for the logon session, in a volatile key of the
   registry that each new program reads: a key per family, a binary value per
   face holding the name of the file it came from. A family all of whose faces
   go, goes with them. Anything else is answered "unknown". When its standard
   input ends it goes on holding the session. */
#include "e2e_common.h"

#include <wchar.h>
#include <wctype.h>

#define FONT_CACHE L"Software\\Wine\\Fonts\\Cache"

/* The text in lower case, ended by a zero; zeros inside it (a face's value holds
   numbers before its file's name) become 1, so the search runs over all of it. */
static wchar_t *lowered(const wchar_t *text, size_t length)
{
    wchar_t *copy = (wchar_t *)malloc(sizeof(wchar_t) * (length + 1));
    if (!copy) {
        ExitProcess(92);
    }
    for (size_t i = 0; i < length; ++i) {
        copy[i] = text[i] ? (wchar_t)towlower(text[i]) : L'\1';
    }
    copy[length] = L'\0';
    return copy;
}

/* Takes out the family's faces whose file lies in `wanted` (lower case); returns how
   many, and whether any face from elsewhere stays in *othersStay. */
static int forgetFaces(HKEY family, const wchar_t *wanted, int *othersStay)
{
    DWORD nameLimit = 0, dataLimit = 0;
    *othersStay = 0;
    if (RegQueryInfoKeyW(family, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &nameLimit, &dataLimit, NULL, NULL) !=
        ERROR_SUCCESS) {
        *othersStay = 1;
        return 0;
    }
    wchar_t *name = (wchar_t *)malloc(sizeof(wchar_t) * (nameLimit + 1));
    BYTE *data = (BYTE *)malloc(dataLimit + sizeof(wchar_t));
    if (!name || !data) {
        ExitProcess(92);
    }
    int forgotten = 0;
    for (DWORD index = 0;;) {
        DWORD nameLength = nameLimit + 1, dataSize = dataLimit, type = 0;
        if (RegEnumValueW(family, index, name, &nameLength, NULL, &type, data, &dataSize) != ERROR_SUCCESS) {
            break;
        }
        int ours = 0;
        if (type == REG_BINARY) {
            wchar_t *file = lowered((const wchar_t *)data, dataSize / sizeof(wchar_t));
            ours = wcsstr(file, wanted) != NULL;
            free(file);
        }
        if (ours && RegDeleteValueW(family, name) == ERROR_SUCCESS) {
            ++forgotten; /* the next value now has this index */
        } else {
            *othersStay = 1;
            ++index;
        }
    }
    free(name);
    free(data);
    return forgotten;
}

static int forgetFonts(const wchar_t *folder)
{
    HKEY cache;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, FONT_CACHE, 0, KEY_ALL_ACCESS, &cache) != ERROR_SUCCESS) {
        return 0;
    }
    wchar_t *wanted = lowered(folder, wcslen(folder));
    int forgotten = 0;
    wchar_t familyName[256];
    for (DWORD index = 0;;) {
        DWORD length = sizeof familyName / sizeof familyName[0];
        if (RegEnumKeyExW(cache, index, familyName, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) {
            break;
        }
        HKEY family;
        int othersStay = 1, faces = 0;
        if (RegOpenKeyExW(cache, familyName, 0, KEY_ALL_ACCESS, &family) == ERROR_SUCCESS) {
            faces = forgetFaces(family, wanted, &othersStay);
            RegCloseKey(family);
        }
        forgotten += faces;
        if (faces > 0 && !othersStay && RegDeleteTreeW(cache, familyName) == ERROR_SUCCESS) {
            continue; /* the next family now has this index */
        }
        ++index;
    }
    free(wanted);
    RegCloseKey(cache);
    return forgotten;
}

static void handleRequest(char *line, HANDLE out)
{
    static const char forget[] = "forgetfonts\t";
    if (strncmp(line, forget, strlen(forget)) == 0) {
        wchar_t *folder = wideFromUtf8(line + strlen(forget));
        char reply[32];
        snprintf(reply, sizeof reply, "%d\n", *folder ? forgetFonts(folder) : 0);
        free(folder);
        answerLine(out, reply);
    } else {
        answerLine(out, "unknown\n");
    }
}

int main(void)
{
    serveRequests(handleRequest);
    Sleep(INFINITE);
    return 0;
}
