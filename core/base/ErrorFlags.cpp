/*
 * Keeps the error flags in a small array behind one lock. Set, Clear and IsSet check the index
 * before they take the lock, and Set and Clear log only when a flag really changes.
 */
#include "core/base/ErrorFlags.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

#include <algorithm>

namespace {

// Accepts 0 to 8; an index of 9 is logged with the operation's name and gives false.
bool ValidIndex(int index, const char* operation)
{
    if (index >= 0 && index < ErrorFlags::Count)
        return true;
    Log::ErrorF(ComponentId::Unknown, "ErrorFlags::%s: index %d out of range", operation, index);
    return false;
}

} // namespace

void ErrorFlags::Set(int index)
{
    if (!ValidIndex(index, "Set"))
        return;
    SemaphoreLockGuard guard(lock_);
    if (!flags_[index]) {
        flags_[index] = true;
        Log::WriteF(Log::PriorityDebug, ComponentId::Unknown, "Set Error Flag: %d", index);
    }
}

void ErrorFlags::Clear(int index)
{
    if (!ValidIndex(index, "Clear"))
        return;
    SemaphoreLockGuard guard(lock_);
    if (flags_[index]) {
        flags_[index] = false;
        Log::WriteF(Log::PriorityDebug, ComponentId::Unknown, "Clear Error Flag: %d", index);
    }
}

bool ErrorFlags::IsSet(int index) const
{
    // An index out of range reads as not set.
    if (!ValidIndex(index, "IsSet"))
        return false;
    SemaphoreLockGuard guard(lock_);
    return flags_[index];
}

bool ErrorFlags::IsAnySet() const
{
    // Held for the whole scan, so no flag changes halfway through it.
    SemaphoreLockGuard guard(lock_);
    return std::ranges::any_of(flags_, [](bool flag) { return flag; });
}

ErrorFlags* ServiceLocator::GetErrorFlags()
{
    return Get<ErrorFlags, Place::ErrorFlags>();
}
