#pragma once
// The host's standing hardware and start-up errors as numbered flags. While
// any is set, a show request shows a message box instead of a window. One
// instance, from ServiceLocator::GetErrorFlags.
#include "core/base/SemaphoreLock.h"

#include <array>

class ErrorFlags {
public:
    static constexpr int Count = 9;
    // The flags in use; 0, 4, 5 and 6 are never set.
    static constexpr int VyxLibraryNotFound = 1;
    static constexpr int VyxBindingFailed = 2;
    static constexpr int NoGpuFound = 3;
    static constexpr int NoApplicationAvailable = 7;
    static constexpr int AspectListEmpty = 8;

    // Indices outside 0-8 are ignored and logged.
    void Set(int index);
    void Clear(int index);
    bool IsSet(int index) const;
    bool IsAnySet() const;

private:
    mutable SemaphoreLock lock_;
    std::array<bool, Count> flags_{};
};

namespace ServiceLocator {
ErrorFlags* GetErrorFlags();
}
