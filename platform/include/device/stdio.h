// The C stream calls on the device.
//
// fopen opens a file of the device file system: a name without a folder
// ("kestrune.txt") is taken from the root, so it is the same file as
// "\\kestrune.txt". The stream goes through the device's own file calls, so
// share modes and the volume's free space apply: while another open holds
// the file with share mode 0, fopen returns null with errno set (EACCES),
// and a buffered write that does not fit makes fflush or fclose fail (EOF,
// errno ENOSPC). fprintf, fread, fclose and the rest are the C library's own
// and work on the returned stream.
//
// Code that wants the host's fopen (tests, host tools) defines
// KESTRUNE_HOST_STDIO before including this header.
#pragma once

#include <cstdio>

// Modes "r", "w", "a", each with an optional "+" and "b" or "t". Returns
// null with errno set on failure (ENOENT, EACCES, ENOSPC, EINVAL, ENODEV
// when no storage is installed); the caller closes the stream with fclose.
FILE* device_fopen(const char* name, const char* mode);

#ifndef KESTRUNE_HOST_STDIO
#define fopen device_fopen
#endif
