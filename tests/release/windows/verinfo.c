/* verinfo.exe <file>: prints the file's version information as Windows reads
 * it (GetFileVersionInfoW, VerQueryValueW), one "name=value" line each, in
 * UTF-8:
 *   fixed.FileVersion=a.b.c.d, fixed.ProductVersion=a.b.c.d,
 *   fixed.FileFlags=0x..., fixed.FileOS=0x..., fixed.FileType=0x...,
 *   translation=040904b0 (one line per language and code page),
 *   then <name>=<value> for each string of the first translation, and
 *   manifest.version=a.b.c.d, the assembly version in the embedded manifest.
 * Exit code 0, or 1 with a message on stderr when something cannot be read. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Converts through a stack buffer and writes raw UTF-8 bytes, so the console code page has no part
   in the output. The -1 makes the count include the terminating null, hence n - 1 bytes: "a=b\n"
   gives n = 5 and writes 4. A failed conversion returns 0 and prints nothing. */
static void put(const wchar_t *text) {
    char utf8[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    if (n > 0) fwrite(utf8, 1, (size_t)n - 1, stdout);
}

static int fail(const wchar_t *what) {
    fwprintf(stderr, L"verinfo: %ls failed (error %lu)\n", what, GetLastError());
    return 1;
}

/* Each group of lines is printed as soon as it is read, so a run that returns 1 may already have
   written earlier groups; the exit code decides, not the presence of output. A wrong argument
   count returns 2. */
int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: verinfo <file>\n");
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0) return fail(L"GetFileVersionInfoSizeW");
    void *block = malloc(size);
    if (!block || !GetFileVersionInfoW(argv[1], 0, size, block)) return fail(L"GetFileVersionInfoW");

    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    /* The root query points into block rather than copying, so fixed is usable only until block is
       freed. The length test comes before any field is read. */
    if (!VerQueryValueW(block, L"\\", (void **)&fixed, &length) || length < sizeof *fixed)
        return fail(L"VerQueryValueW(\\)");
    if (fixed->dwSignature != 0xFEEF04BD) {
        fwprintf(stderr, L"verinfo: bad signature 0x%08lx\n", fixed->dwSignature);
        return 1;
    }
    wchar_t line[2048];
    /* Each 32-bit half packs two 16-bit parts, high word first: 0x00020003 in the MS half prints
       as 2.3. */
    swprintf(line, 2048, L"fixed.FileVersion=%u.%u.%u.%u\n",
             HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    put(line);
    swprintf(line, 2048, L"fixed.ProductVersion=%u.%u.%u.%u\n",
             HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
             HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    put(line);
    /* The mask says which flag bits the file defines; the others are dropped before printing. */
    swprintf(line, 2048, L"fixed.FileFlags=0x%lx\nfixed.FileOS=0x%lx\nfixed.FileType=0x%lx\n",
             fixed->dwFileFlags & fixed->dwFileFlagsMask, fixed->dwFileOS, fixed->dwFileType);
    put(line);

    struct Translation { WORD language, codePage; } *translations = NULL;
    /* Here length is in bytes, so dividing by the four-byte entry gives the number of
       translations. Requiring at least one entry is what makes translations[0] valid below. */
    if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation", (void **)&translations, &length) ||
        length < sizeof *translations)
        return fail(L"VerQueryValueW(Translation)");
    for (UINT i = 0; i < length / sizeof *translations; ++i) {
        swprintf(line, 2048, L"translation=%04x%04x\n", translations[i].language, translations[i].codePage);
        put(line);
    }

    static const wchar_t *const names[] = {
        L"ProductName", L"FileDescription", L"FileVersion", L"ProductVersion",
        L"OriginalFilename", L"InternalName", L"LegalCopyright", L"CompanyName",
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        wchar_t path[128];
        swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls",
                 translations[0].language, translations[0].codePage, names[i]);
        wchar_t *value = NULL;
        /* A string the file does not carry is left out without failing the run. The lookup reuses
           length, which by now no longer describes the translation table. */
        if (VerQueryValueW(block, path, (void **)&value, &length) && value) {
            swprintf(line, 2048, L"%ls=%ls\n", names[i], value);
            put(line);
        }
    }
    /* fixed, translations and value all point into this block, so it goes only after the last
       string is printed. */
    free(block);

    /* The version of the assembly the embedded manifest names. */
    HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    /* Each step passes a null on to the next, so a single test of manifest covers a failure at any
       of them. */
    HRSRC resource = module ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) : NULL;
    HGLOBAL loaded = resource ? LoadResource(module, resource) : NULL;
    const char *manifest = loaded ? (const char *)LockResource(loaded) : NULL;
    if (!manifest) return fail(L"reading the manifest resource");
    DWORD manifestSize = SizeofResource(module, resource);
    static const char key[] = "name=\"Kestomat.Launcher\" version=\"";
    /* sizeof key counts the terminating null, so the key is 34 characters. The strict bound leaves
       at least one byte after a match: in 40 bytes the last i is 5, and the search for the closing
       quote starts at byte 39. The resource is not treated as null-terminated. */
    for (DWORD i = 0; i + sizeof key - 1 < manifestSize; ++i) {
        if (memcmp(manifest + i, key, sizeof key - 1) == 0) {
            const char *start = manifest + i + sizeof key - 1;
            const char *end = memchr(start, '"', manifestSize - (DWORD)(start - manifest));
            if (end) printf("manifest.version=%.*s\n", (int)(end - start), start);
            break;
        }
    }
    /* manifest points into the mapped module, so this must follow the last read of it. */
    FreeLibrary(module);
    return 0;
}
