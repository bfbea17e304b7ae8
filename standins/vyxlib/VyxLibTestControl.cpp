// The test control (VyxLibControl.h), outside the driver's names.
#include "standins/vyxlib/VyxLibInternal.h"

#include <algorithm>
#include <cstring>

#ifndef VYX_LIBRARY_NAME
#define VYX_LIBRARY_NAME "vyxlibxx"
#endif

using namespace VyxLib;

VYX_EXPORT int VyxControl_FireEvent(int eventNumber)
{
    return FireEvent(eventNumber);
}

VYX_EXPORT int VyxControl_RegisteredEvents(int eventNumber)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return static_cast<int>(std::count_if(lib.registrations.begin(), lib.registrations.end(),
                                          [&](const Registration& r) { return r.eventNumber == eventNumber; }));
}

// A null name clears every set failure, a result of 0 clears the one for that name, and another
// result sets it.
VYX_EXPORT void VyxControl_FailCall(const char* name, int result)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    if (!name) {
        lib.failures.clear();
        lib.failuresWritingOutputs.clear();
    } else if (result == 0) {
        lib.failures.erase(name);
        lib.failuresWritingOutputs.erase(name);
    } else {
        lib.failures[name] = result;
        // Keeps the two collections in step: a failure set earlier as writing outputs becomes a
        // plain one.
        lib.failuresWritingOutputs.erase(name);
    }
}

VYX_EXPORT void VyxControl_FailCallWritingOutputs(const char* name, int result)
{
    // Clearing is handed over before this function takes lib.mutex, because VyxControl_FailCall
    // locks it itself.
    if (!name || result == 0) {
        VyxControl_FailCall(name, result);
        return;
    }
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.failures[name] = result;
    lib.failuresWritingOutputs.insert(name);
}

// Returns the journal's full length without the terminator, even when the buffer is null or too
// small. Ten characters with a size of 4 copy three and a terminator, and still return 10, so a
// caller can ask for the length first and then pass one byte more.
VYX_EXPORT int VyxControl_Journal(char* buffer, int size)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    std::string text;
    for (const std::string& line : lib.journal)
        text += line + "\n";
    if (buffer && size > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    // Capped at the largest int, so that a huge journal cannot turn the result negative.
    return static_cast<int>(std::min<size_t>(text.size(), 0x7FFFFFFF));
}

VYX_EXPORT void VyxControl_ClearJournal()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.journal.clear();
}

VYX_EXPORT const char* VyxControl_LibraryName()
{
    return VYX_LIBRARY_NAME;
}

VYX_EXPORT int VyxControl_ContextCount()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return static_cast<int>(lib.contexts.size());
}

VYX_EXPORT void VyxControl_ForceValidationReason(int reason, int checks)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.forcedReason = reason;
    // A reason of 0 ends the forcing, whatever number of checks is passed with it.
    lib.forcedChecks = reason == 0 ? 0 : checks;
}
