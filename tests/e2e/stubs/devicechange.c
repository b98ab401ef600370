/* devicechange.exe
   Announces a device change to every top-level window, as the system does
   when a device is plugged in or pulled out: WM_DEVICECHANGE with
   DBT_DEVNODES_CHANGED, sent (waiting up to 2 s for each window). Exit code 0
   when sent. */
#include "e2e_common.h"

#include <dbt.h>

int main(void)
{
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 2000,
                               &answer) ? 0 : 1;
}
