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
        request->args[request->count++] = wideFromUtf8(field);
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

static void handleRequest(char *line, HANDLE out)
{
    Request *request = parse(line);
    char reply[32];
    if (!request) {
        answerLine(out, "unknown\n");
    } else if (request->helper->ownThread) {
        HANDLE thread = CreateThread(NULL, 0, runOnThread, request, 0, NULL);
        if (thread) {
            CloseHandle(thread);
            answerLine(out, "started\n");
        } else {
            freeRequest(request);
            answerLine(out, "failed\n");
        }
    } else {
        snprintf(reply, sizeof reply, "%d\n", request->helper->run(request->count, request->args));
        freeRequest(request);
        answerLine(out, reply);
    }
}

int main(void)
{
    serveRequests(handleRequest);
    return 0;
}
