#pragma once

//==============================================================================
/** The exit codes of wavelift-cli, as its help and manual page list them. */
enum CliExitCode
{
    exitSuccess = 0,
    exitTransferError = 1, ///< the pedal failed or stopped answering, the slot is empty, a file could not be written
    exitUsageError = 2, ///< a bad command line, a missing folder, an existing file without --force, several pedals
    exitNoPedal = 3, ///< no pedal connected, or none at --device
    exitNotAccessible = 4, ///< the pedal is there but this user may not open it
    exitInputFileError = 5, ///< the file to import is missing, unreadable, damaged or too large for a slot
    exitVerifyMismatch = 6, ///< the slot holds something other than what was sent
    exitSnapshotError = 7, ///< the phrase to be replaced could not be read or kept as a snapshot; nothing was sent
    exitStopped = 130 ///< Ctrl-C; SIGHUP and SIGTERM give 128 plus their number, 129 and 143
};
