#pragma once
// What the 3D runtime's files share of its setting keys and store.
#include "core/base/ComponentId.h"
#include "interfaces/VyxLib.h"

#include <QString>

namespace Runtime::Velar {

inline constexpr int kComponent = ComponentId::Velar3dRuntime;
// The area of the profile store that holds the user's application profiles.
inline constexpr const char* kUserArea = "3D_User";

inline constexpr const char* kScalingOverride = "ScalingOverride";

// The keys that hold one value for every GPU, kept under BDF 0.
inline bool IsGpuIndependent(const QString& key)
{
    return key == QLatin1String("TDV") || key == QLatin1String("TDV_EXE") || key == QLatin1String("ScalingOverride");
}

// A text as the library's calls take it: UTF-16, zero-terminated.
inline const VyxWideChar* Wide(const QString& text)
{
    return reinterpret_cast<const VyxWideChar*>(text.utf16());
}

} // namespace Runtime::Velar
