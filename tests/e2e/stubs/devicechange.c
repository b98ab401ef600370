/* devicechange.exe [outfile]
   Announces a device change as the system does when a game controller is
   plugged in or pulled out: WM_DEVICECHANGE with DBT_DEVNODES_CHANGED to
   every top-level window, and DBT_DEVICEARRIVAL of a HID device interface to
   every message-only window (where a program registered for device
   notifications keeps its window; the system sends it to those that did).
   Sent, waiting up to 2 s for each window. With outfile, writes there one
   JSON list with each message-only window's process id, class and whether it
   answered: [{"pid": 32, "class": "Message", "answered": true}, ...]. Exit
   code 0 when sent. */
#include "e2e_common.h"

#include <dbt.h>

static const GUID hidInterface = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

int main(void)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 2000,
                             &answer)) {
        return 1;
    }
    struct {
        DEV_BROADCAST_DEVICEINTERFACE_W header;
        wchar_t name[64];
    } arrival;
    memset(&arrival, 0, sizeof arrival);
    arrival.header.dbcc_size = sizeof arrival;
    arrival.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    arrival.header.dbcc_classguid = hidInterface;
    wcscpy(arrival.header.dbcc_name, L"\\\\?\\hid#vid_045e&pid_028e&ig_00#kestomat");
    TextBuffer answers = {0};
    textAppend(&answers, "[");
    for (HWND window = NULL; (window = FindWindowExW(HWND_MESSAGE, window, NULL, NULL)) != NULL;) {
        const LRESULT answered = SendMessageTimeoutW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, (LPARAM)&arrival,
                                                     SMTO_ABORTIFHUNG, 2000, &answer);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wchar_t className[128] = L"";
        GetClassNameW(window, className, 128);
        textAppendFormat(&answers, "%s{\"pid\": %lu, \"class\": ", answers.length > 1 ? ", " : "", pid);
        textAppendJsonString(&answers, className);
        textAppendFormat(&answers, ", \"answered\": %s}", answered ? "true" : "false");
    }
    textAppend(&answers, "]\n");
    int arguments = 0;
    wchar_t **argv = commandArguments(&arguments);
    const int written = arguments < 2 || writeWholeFile(argv[1], answers.data, answers.length);
    free(answers.data);
    return written ? 0 : 1;
}
