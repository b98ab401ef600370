/* looker.exe
   The looking helpers (wininfo, readbox, procs, watch, exitwatch, closewindow)
   in one process that a run starts once, instead of a Wine process for every
   look: each start of a Wine program costs a fifth of a second of the
   processor or more, and a case looks dozens of times.

   Reads requests from its standard input, one a line: the helper's name and
   its arguments, separated by tabs, in UTF-8. Runs the helper with them (the
   name first, as a program's own name comes first) and answers with a line
   holding the helper's exit code. exitwatch, which holds a process until it
   ends, runs on a thread of its own and is answered "started" at once; like
   the others it writes what it has to say to the file named in its arguments.
   Ends when its standard input ends. */
#include "e2e_common.h"

int wininfoRun(int count, wchar_t **args);
int readboxRun(int count, wchar_t **args);
int procsRun(int count, wchar_t **args);
int watchRun(int count, wchar_t **args);
int exitwatchRun(int count, wchar_t **args);
int closewindowRun(int count, wchar_t **args);

typedef struct {
    const char *name;
    int (*run)(int count, wchar_t **args);
    int ownThread; /* runs until something else happens: answered at once */
} Helper;

static const Helper helpers[] = {
    {"wininfo", wininfoRun, 0}, {"readbox", readboxRun, 0},     {"procs", procsRun, 0},
    {"watch", watchRun, 0},     {"exitwatch", exitwatchRun, 1}, {"closewindow", closewindowRun, 0},
};

typedef struct {
    const Helper *helper;
    int count;
    wchar_t **args;
} Request;

static void freeRequest(Request *request)
{
    for (int i = 0; i < request->count; ++i) {
        free(request->args[i]);
    }
    free(request->args);
    free(request);
}

static DWORD WINAPI runOnThread(void *context)
{
    Request *request = (Request *)context;
    request->helper->run(request->count, request->args);
    freeRequest(request);
    return 0;
}

static wchar_t *wideCopy(const char *utf8)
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

/* The request on the line (its tabs and end cut up in place); NULL when it
   names no helper. */
static Request *parse(char *line)
{
    Request *request = (Request *)calloc(1, sizeof *request);
    if (!request) {
        ExitProcess(92);
    }
    size_t fields = 1;
    for (const char *p = line; *p; ++p) {
        fields += *p == '\t';
    }
    request->args = (wchar_t **)calloc(fields, sizeof *request->args);
    if (!request->args) {
        ExitProcess(92);
    }
    char *field = line;
    for (;;) {
        char *tab = strchr(field, '\t');
        if (tab) {
            *tab = '\0';
        }
        request->args[request->count++] = wideCopy(field);
        if (!tab) {
            break;
        }
        field = tab + 1;
    }
    for (size_t i = 0; i < sizeof helpers / sizeof helpers[0]; ++i) {
        if (strcmp(helpers[i].name, line) == 0) {
            request->helper = &helpers[i];
        }
    }
    if (!request->helper) {
        freeRequest(request);
        return NULL;
    }
    return request;
}

static void answer(HANDLE out, const char *text)
{
    DWORD written = 0;
    WriteFile(out, text, (DWORD)strlen(text), &written, NULL);
}

int main(void)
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
                return 0;
            }
            length += got;
            continue;
        }
        *end = '\0';
        if (end > pending && end[-1] == '\r') {
            end[-1] = '\0';
        }
        Request *request = parse(pending);
        size_t used = (size_t)(end + 1 - pending);
        memmove(pending, end + 1, length - used);
        length -= used;

        char reply[32];
        if (!request) {
            answer(out, "unknown\n");
        } else if (request->helper->ownThread) {
            HANDLE thread = CreateThread(NULL, 0, runOnThread, request, 0, NULL);
            if (thread) {
                CloseHandle(thread);
                answer(out, "started\n");
            } else {
                freeRequest(request);
                answer(out, "failed\n");
            }
        } else {
            snprintf(reply, sizeof reply, "%d\n", request->helper->run(request->count, request->args));
            freeRequest(request);
            answer(out, reply);
        }
    }
}
