// Helpers shared by the platform unit's own files; not part of its contract.
#pragma once

#include <ctime>

#include "platform/platform.h"

// A moment of the realtime clock as a file time (100-nanosecond units since 1601); 0 before 1601.
void platform_file_time_from_timespec(platform_filetime* time, const timespec& moment);
