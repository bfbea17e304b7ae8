// The 3D runtime over the stand-in display-control library on a machine of 4
// GPUs with a large profile store: the global profile read cold (a fresh
// runtime, whose first read asks the driver for every value) and from its
// cache; the 1,000 applications of "3D_User" listed; gmcfm.blb rebuilt over
// the 5,000 predefined profiles of "TDX".
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "bench/GpuBenchMachine.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>

namespace {

// What KxBench::BigProfileStore holds.
constexpr int kUserApplications = 1000;
constexpr int kPredefinedProfiles = 5000;

// The 4 GPUs with the large profile store.
class VelarBenchMachine : public KxBench::GpuBenchMachine {
public:
    VelarBenchMachine() : GpuBenchMachine([] { return KxBench::FourGpusWithSeeded("umd"); }, 4) {}
};

std::unique_ptr<Runtime::Velar3DRuntime> NewRuntime()
{
    auto runtime = std::make_unique<Runtime::Velar3DRuntime>();
    runtime->Initialize();
    return runtime;
}

// Every setting of every GPU: at least one value per GPU and key.
bool ReadGlobal(benchmark::State& state, Runtime::Velar3DRuntime& runtime)
{
    const auto profile = runtime.GetGlobalProfile();
    benchmark::DoNotOptimize(profile.get());
    if (static_cast<std::size_t>(profile->values.size()) < runtime.SettingKeys().size()) {
        state.SkipWithError("the global profile lacks settings");
        return false;
    }
    return true;
}

void BM_GlobalProfileCold(benchmark::State& state)
{
    VelarBenchMachine machine;
    if (!machine.Ready(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = NewRuntime();
        state.ResumeTiming();
        if (!ReadGlobal(state, *runtime))
            break;
        state.PauseTiming();
        runtime->Destroy();
        runtime.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GlobalProfileCold)->Unit(benchmark::kMillisecond);

void BM_GlobalProfileCached(benchmark::State& state)
{
    VelarBenchMachine machine;
    if (!machine.Ready(state))
        return;
    auto runtime = NewRuntime();
    ReadGlobal(state, *runtime);
    for (auto _ : state)
        if (!ReadGlobal(state, *runtime))
            break;
    runtime->Destroy();
}
BENCHMARK(BM_GlobalProfileCached)->Unit(benchmark::kMicrosecond);

void BM_ListUserApplications(benchmark::State& state)
{
    VelarBenchMachine machine;
    if (!machine.Ready(state))
        return;
    auto runtime = NewRuntime();
    for (auto _ : state) {
        const auto applications = runtime->GetApplications(QStringLiteral("3D_User"));
        if (applications.size() != kUserApplications) {
            state.SkipWithError("the store does not list its 1,000 applications");
            break;
        }
    }
    runtime->Destroy();
}
BENCHMARK(BM_ListUserApplications)->Unit(benchmark::kMillisecond);

void BM_TandraCacheRebuild(benchmark::State& state)
{
    VelarBenchMachine machine;
    if (!machine.Ready(state))
        return;
    auto runtime = NewRuntime();
    for (auto _ : state)
        runtime->BuildTandraApplicationList();
    // Every second predefined profile is a multi-GPU one.
    if (runtime->GetTandraApplications().size() != kPredefinedProfiles / 2)
        state.SkipWithError("gmcfm.blb does not list the multi-GPU profiles");
    runtime->Destroy();
}
BENCHMARK(BM_TandraCacheRebuild)->Unit(benchmark::kMillisecond);

} // namespace
