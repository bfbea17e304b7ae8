// The installed-games detection over a machine of 1,000 uninstall entries:
// a forced run with a warm file cache (goal: below 250 ms) and a run after
// which nothing changed (four key times and the shortcut folders; goal:
// below 20 ms).
#include "areas/gaming/runtime/InstalledGamesDetector.h"
#include "areas/gaming/tests/support/GameMachine.h"
#include "bench/BenchSupport.h"
#include "core/base/ServiceLocator.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Runtime_GameManager::InstalledGamesDetector;
using Runtime_GameManager::ResearchedGameDatabase;
using Runtime_GameManager::RuntimeGameDatabase;

constexpr int kEntries = 1000;

// The machine, the known games beside the program and a library in the
// machine, after one detection that warmed the file cache.
struct DetectionMachine {
    KxBench::BenchMachine machine;
    std::unique_ptr<ResearchedGameDatabase> known;
    std::unique_ptr<RuntimeGameDatabase> library;
    bool ok = false;

    DetectionMachine()
    {
        if (!KxTest::MakeUninstallMachine(kEntries))
            return;
        int result = -1;
        known = std::make_unique<ResearchedGameDatabase>(&result);
        if (result != 0)
            return;
        library = std::make_unique<RuntimeGameDatabase>(&result);
        if (result != 0)
            return;
        InstalledGamesDetector(library.get(), known.get()).Detect(true);
        ok = library->GetGames().size() > 100;
    }
    ~DetectionMachine() { ServiceLocator::DestroyAll(); }
};

void BM_GamesDetectionForced1000Entries(benchmark::State& state)
{
    DetectionMachine m;
    if (!m.ok) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    for (auto _ : state)
        InstalledGamesDetector(m.library.get(), m.known.get()).Detect(true);
    state.counters["games"] = static_cast<double>(m.library->GetGames().size());
}
BENCHMARK(BM_GamesDetectionForced1000Entries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GamesDetectionUnchanged1000Entries(benchmark::State& state)
{
    DetectionMachine m;
    if (!m.ok) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    int keyTimes = 0;
    for (auto _ : state) {
        InstalledGamesDetector detector(m.library.get(), m.known.get());
        detector.Detect(false);
        keyTimes = detector.Reads().keyTimes + detector.Reads().enumerations + detector.Reads().entries;
    }
    state.counters["registry_reads"] = keyTimes;
}
BENCHMARK(BM_GamesDetectionUnchanged1000Entries)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
