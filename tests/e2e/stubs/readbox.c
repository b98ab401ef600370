/* readbox <title> <outfile> [wait-ms] [--press]
   Waits (default 10 s) for a message box: a "#32770" window with that title.
   Writes one JSON object to outfile: whether it was found, its text (static
   control id 65535), its owner window's title, and every child control (class,
   id, text, visible, whether it holds an icon). With --press it then presses
   the box's OK button. */
#include "e2e_common.h"

static TextBuffer result;
static int firstChild = 1;

static BOOL CALLBACK describeChild(HWND child, LPARAM unused)
{
    (void)unused;
    wchar_t className[128] = L"";
    wchar_t text[512] = L"";
    GetClassNameW(child, className, 128);
    GetWindowTextW(child, text, 512);
    textAppend(&result, firstChild ? "" : ", ");
    firstChild = 0;
    textAppend(&result, "{\"class\": ");
    textAppendJsonString(&result, className);
    textAppendFormat(&result, ", \"id\": %d, \"text\": ", GetDlgCtrlID(child));
    textAppendJsonString(&result, text);
    textAppendFormat(&result, ", \"visible\": %s, \"holds_icon\": %s}",
                     IsWindowVisible(child) ? "true" : "false",
                     SendMessageW(child, STM_GETICON, 0, 0) ? "true" : "false");
    return TRUE;
}

int readboxRun(int count, wchar_t **args)
{
    if (count < 3) {
        return 2;
    }
    result = (TextBuffer){0};
    firstChild = 1;
    const wchar_t *title = args[1];
    const wchar_t *outPath = args[2];
    DWORD waitMs = 10000;
    int press = 0;
    for (int i = 3; i < count; ++i) {
        if (wcscmp(args[i], L"--press") == 0) {
            press = 1;
        } else {
            waitMs = (DWORD)wcstoul(args[i], NULL, 10);
        }
    }

    HWND box = findTopLevelWindow(L"#32770", title, waitMs);
    if (!box) {
        writeWholeFile(outPath, "{\"found\": false}\n", 17);
        return 1;
    }
    /* The box's controls are created before it is shown; give it that moment. */
    for (int i = 0; i < 100 && !IsWindowVisible(box); ++i) {
        Sleep(20);
    }

    wchar_t text[1024] = L"";
    GetDlgItemTextW(box, 65535, text, 1024);
    HWND owner = GetWindow(box, GW_OWNER);
    wchar_t ownerTitle[256] = L"";
    if (owner) {
        GetWindowTextW(owner, ownerTitle, 256);
    }

    textAppend(&result, "{\"found\": true, \"text\": ");
    textAppendJsonString(&result, text);
    textAppendFormat(&result, ", \"visible\": %s, \"has_owner\": %s, \"owner_title\": ",
                     IsWindowVisible(box) ? "true" : "false", owner ? "true" : "false");
    textAppendJsonString(&result, ownerTitle);
    textAppend(&result, ", \"children\": [");
    EnumChildWindows(box, describeChild, 0);
    textAppend(&result, "]}\n");
    writeWholeFile(outPath, result.data, result.length);
    free(result.data);

    if (press) {
        HWND ok = GetDlgItem(box, IDOK);
        if (ok) {
            PostMessageW(ok, BM_CLICK, 0, 0);
        } else {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    return 0;
}
