#include "AbruptExitCleanup.h"

#ifndef NOMINMAX
    #define NOMINMAX
#endif

#include <windows.h>

void AbruptExitCleanup::removeFileNow (const char* path) noexcept
{
    // The console runs its control handler on a thread of its own, where the usual calls are allowed.
    wchar_t widePath[maxPathBytes];

    if (MultiByteToWideChar (CP_UTF8, 0, path, -1, widePath, maxPathBytes) > 0)
        DeleteFileW (widePath);
}
