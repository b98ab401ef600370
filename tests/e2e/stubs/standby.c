/* standby.exe
   Keeps a prefix's Wine session up between end-to-end cases: while one Wine
   program runs, wineserver and Wine's services (services.exe, the drivers'
   winedevice.exe, plugplay.exe, svchost.exe, rpcss.exe) stay up, so a case's
   first program does not wait for them to start again. It uses no window,
   window station or desktop, so it belongs to no X display and outlives the
   cases' X servers. It runs until it is ended. */
#include "e2e_common.h"

int main(void)
{
    Sleep(INFINITE);
    return 0;
}
