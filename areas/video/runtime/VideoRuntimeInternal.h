#pragma once
// What the video runtime's files share: its constants, the driver's feature
// records and the host services it reaches. Only the video runtime's files include this.
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "interfaces/VyxDriverNames.h"
#include "interfaces/VyxLib.h"
#include "platform/Guid.h"

#include <array>
#include <optional>
#include <vector>

namespace Runtime {

inline constexpr int kVideoComponent = ComponentId::VideoRuntime;
inline constexpr int kPresetCount = 8;
inline constexpr int kCustomPreset = 7;
inline constexpr std::array<int, kPresetCount> kPresetBits = {0x01, 0x10, 0x02, 0x20, 0x40, 0x04, 0x08, 0x80};
inline constexpr int kProbeIdle = VYX_MMD_PROBE_IDLE;
inline constexpr int kProbeArmed = VYX_MMD_PROBE_ARMED;
inline constexpr int kProbeReported = VYX_MMD_PROBE_REPORTED;

// The driver's record name equals name, without regard to case.
bool FeatureIs(const char (&field)[16], const char* name);
// A value record of the feature, all else zero.
VyxMMDFeatureValue VideoRecord(const char* name);
// The GUID of a text; the zero GUID for one that is not.
Platform::Guid VideoGuid(const char* text);
// The feature values a GPU's driver holds (a bounded count); none when it
// does not answer.
std::optional<std::vector<VyxMMDFeatureValue>> ReadFeatureValues(int adapterIndex);
// A driver record count bounded to what is read.
int RecordCount(int count);

inline Core::EventManager* VideoEvents()
{
    return ServiceLocator::GetEventManager();
}

inline std::vector<Core::GPURecord> VideoGpus()
{
    return ServiceLocator::GetSystemServices()->GetGPUs();
}

} // namespace Runtime
