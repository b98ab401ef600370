/* Small helpers shared by the test-double programs: wide strings to UTF-8 and
   back, JSON string escaping, writing a result file in one piece, and serving
   the requests of a helper the harness asks line by line (looker, standby). */
#ifndef KESTOMAT_E2E_COMMON_H
#define KESTOMAT_E2E_COMMON_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    char *data;
    size_t length;
    size_t capacity;
} TextBuffer;

static inline void textAppendBytes(TextBuffer *text, const char *bytes, size_t count)
{
    if (text->length + count + 1 > text->capacity) {
        size_t wanted = (text->capacity + count + 1) * 2;
        char *grown = (char *)realloc(text->data, wanted);
        if (!grown) {
            ExitProcess(90);
        }
        text->data = grown;
        text->capacity = wanted;
    }
    memcpy(text->data + text->length, bytes, count);
    text->length += count;
    text->data[text->length] = '\0';
}

static inline void textAppend(TextBuffer *text, const char *zeroEnded)
{
    textAppendBytes(text, zeroEnded, strlen(zeroEnded));
}

static inline void textAppendFormat(TextBuffer *text, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    int count = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (count > 0) {
        textAppendBytes(text, line, (size_t)count < sizeof line ? (size_t)count : sizeof line - 1);
    }
}

/* Appends the wide string as a JSON string literal (quotes included), UTF-8 encoded. */
static inline void textAppendJsonString(TextBuffer *text, const wchar_t *wide)
{
    textAppend(text, "\"");
    if (wide && *wide) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
        char *utf8 = (char *)malloc(size > 0 ? (size_t)size : 1);
        if (!utf8) {
            ExitProcess(91);
        }
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, size, NULL, NULL);
        for (const unsigned char *p = (const unsigned char *)utf8; *p; ++p) {
            if (*p == '"' || *p == '\\') {
                char escaped[2] = {'\\', (char)*p};
                textAppendBytes(text, escaped, 2);
            } else if (*p < 0x20) {
                textAppendFormat(text, "\\u%04x", *p);
            } else {
                textAppendBytes(text, (const char *)p, 1);
            }
        }
        free(utf8);
    }
    textAppend(text, "\"");
}

/* Writes the bytes to a temporary file beside `path` and renames it over `path`,
   so a reader never sees half a result. Returns nonzero on success. */
static inline int writeWholeFile(const wchar_t *path, const char *bytes, size_t count)
{
    wchar_t temporary[MAX_PATH + 16];
    _snwprintf(temporary, MAX_PATH + 15, L"%ls.part", path);
    temporary[MAX_PATH + 15] = L'\0';
    const char *step = "create";
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL ok = file != INVALID_HANDLE_VALUE;
    DWORD error = ok ? 0 : GetLastError();
    if (ok) {
        DWORD written = 0;
        step = "write";
        ok = WriteFile(file, bytes, (DWORD)count, &written, NULL) && written == count;
        error = ok ? 0 : GetLastError();  /* before CloseHandle can change it */
        CloseHandle(file);
    }
    if (ok) {
        step = "rename";
        ok = MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING);
        error = ok ? 0 : GetLastError();
    }
    if (!ok) {
        /* The harness shows a helper's output when it finds no answer. */
        fprintf(stderr, "cannot %s the answer file %ls: error %lu\n", step, path, (unsigned long)error);
    }
    return ok;
}

/* The program's own arguments, parsed from GetCommandLineW(); argv[0] is the program. */
/* The name the launcher claims for this user's desktop session under `base`:
   "Local\<base>.<the user's SID>". 0 when the user's SID cannot be read. */
static inline int claimNameOfUser(const wchar_t *base, wchar_t *name, size_t size)
{
    HANDLE token = NULL;
    BYTE user[256];
    DWORD length = 0;
    wchar_t *sid = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return 0;
    }
    const BOOL read = GetTokenInformation(token, TokenUser, user, sizeof user, &length) &&
                      ConvertSidToStringSidW(((TOKEN_USER *)user)->User.Sid, &sid);
    CloseHandle(token);
    if (!read) {
        return 0;
    }
    _snwprintf(name, size, L"Local\\%ls.%ls", base, sid);
    LocalFree(sid);
    return 1;
}

static inline wchar_t **commandArguments(int *count)
{
    return CommandLineToArgvW(GetCommandLineW(), count);
}

/* Finds a top-level window by exact title, waiting up to `waitMs` for it. */
static inline HWND findTopLevelWindow(const wchar_t *className, const wchar_t *title, DWORD waitMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowW(className, title);
        if (window || GetTickCount() - start >= waitMs) {
            return window;
        }
        Sleep(20);
    }
}

/* Another program's plain top-level window, with the arrow cursor and the
   window colour, shown with `show`; NULL when it cannot be made. */
static inline HWND openPlainWindow(const wchar_t *className, const wchar_t *title, WNDPROC procedure,
                                   int x, int y, int width, int height, int show)
{
    WNDCLASSW windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, x, y, width, height, NULL, NULL,
                                  windowClass.hInstance, NULL);
    if (window) {
        ShowWindow(window, show);
    }
    return window;
}

/* A new wide copy of the UTF-8 text (free it); the program ends with 92 when memory runs out. */
static inline wchar_t *wideFromUtf8(const char *utf8)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
    wchar_t *wide = (wchar_t *)malloc(sizeof(wchar_t) * (size_t)(size > 0 ? size : 1));
    if (!wide) {
        ExitProcess(92);
    }
    wide[0] = L'\0';
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, size);
    }
    return wide;
}

/* Writes the text (an answer line, its end included) to `out` as it stands. */
static inline void answerLine(HANDLE out, const char *text)
{
    DWORD written = 0;
    WriteFile(out, text, (DWORD)strlen(text), &written, NULL);
}

/* Serves the requests of a helper that the harness asks through its standard input
   and output: reads the input a line at a time (its end, a carriage return
   included, cut off) and hands each line to `handle`, which answers on `out`.
   Returns when the input ends, or when a line is longer than 64 KB. */
static inline void serveRequests(void (*handle)(char *line, HANDLE out))
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    static char pending[65536];
    size_t length = 0;
    for (;;) {
        char *end = memchr(pending, '\n', length);
        if (!end) {
            DWORD got = 0;
            if (length == sizeof pending || !ReadFile(in, pending + length, (DWORD)(sizeof pending - length), &got, NULL) ||
                got == 0) {
                return;
            }
            length += got;
            continue;
        }
        *end = '\0';
        if (end > pending && end[-1] == '\r') {
            end[-1] = '\0';
        }
        handle(pending, out);
        size_t used = (size_t)(end + 1 - pending);
        memmove(pending, end + 1, length - used);
        length -= used;
    }
}

#endif
