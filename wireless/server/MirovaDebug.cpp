/*
 * Formats into a fixed stack buffer, where vsnprintf cuts what does not fit; a negative length,
 * its formatting error, prints nothing.
 */
#include "wireless/server/MirovaDebug.h"

#include "platform/Diagnostics.h"

#include <cstdarg>
#include <cstdio>

void MirovaDebugLine(const char* format, ...)
{
    constexpr size_t kLineLimit = 264;
    char line[kLineLimit + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length >= 0)
        Platform::OutputDebugString(std::string(line) + "\n");
}
