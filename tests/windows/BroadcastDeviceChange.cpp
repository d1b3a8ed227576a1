/*
    Tells every top-level window what Windows tells them when a device comes or goes
    (WM_DEVICECHANGE with DBT_DEVNODES_CHANGED): the pedal's arrival or removal, as far as the program can
    see it without a pedal. Exits with 0 once the broadcast was delivered.
*/

#ifndef NOMINMAX
    #define NOMINMAX
#endif

#include <windows.h>

#include <dbt.h>

int main()
{
    DWORD_PTR result = 0;
    const auto delivered = SendMessageTimeoutA (HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 5000, &result);
    return delivered != 0 ? 0 : 1;
}
