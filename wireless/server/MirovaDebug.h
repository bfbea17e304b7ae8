#pragma once
// The server process's debugger lines: formatted into at most 264
// characters (longer output is cut) and written to the debug output.
#include "wireless/common/CWDUtility.h"

void MirovaDebugLine(const char* format, ...) WD_PRINTF_FORMAT(1, 2);
