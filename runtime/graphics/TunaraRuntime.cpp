#include "runtime/graphics/TunaraRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

TunaraRuntime::TunaraRuntime() : BasicRuntime(ComponentId::GpuTnRuntime, nullptr)
{
}

TunaraRuntime::~TunaraRuntime() = default;

int TunaraRuntime::Initialize()
{
    Log::DebugF(ComponentId::GpuTnRuntime, "Initialize");
    return BasicRuntime::Initialize();
}

int TunaraRuntime::Preload()
{
    Log::DebugF(ComponentId::GpuTnRuntime, "Preload");
    return BasicRuntime::Preload();
}

void TunaraRuntime::Unload() {}
void TunaraRuntime::Destroy() {}
void TunaraRuntime::Pause() {}
void TunaraRuntime::Unpause() {}
int TunaraRuntime::GetTunaraVersion(int) { return 0; }
void TunaraRuntime::ReadGpu(int) {}
void TunaraRuntime::RefreshAll() {}
std::optional<TunaraGpuSettings> TunaraRuntime::GetGpuSettings(int) { return std::nullopt; }
TunaraSettingsByGpu TunaraRuntime::CloneSettings() { return {}; }
int TunaraRuntime::SetSwitches(int, const std::unordered_map<int, bool>&) { return 0; }
int TunaraRuntime::SetValues(int, const std::unordered_map<int, int>&) { return 0; }
void TunaraRuntime::ResetToDefaults(int) {}
void TunaraRuntime::ResetAllToDefaults() {}
int TunaraRuntime::ApplySettings(TunaraSettingsByGpu) { return 0; }
bool TunaraRuntime::SetOverclockEnabled(bool) { return false; }
int TunaraRuntime::OnEvent(const EventArgs*) { return 0; }

} // namespace Runtime

Runtime::TunaraRuntime* ServiceLocator::GetTunaraRuntime()
{
    return Get<Runtime::TunaraRuntime, Rank::TunaraRuntime>();
}
