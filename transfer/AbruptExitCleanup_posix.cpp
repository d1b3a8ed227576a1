/*
 * Removes the file with unlink, which POSIX allows inside signal handlers.
 */
#include "AbruptExitCleanup.h"

#include <unistd.h>

void AbruptExitCleanup::removeFileNow (const char* path) noexcept
{
    ::unlink (path);
}
