// The gaming page's list of 1,000 games built anew from the library, as
// every change of the library rebuilds it: the page's copies of the records,
// an entry each with its 3D profile flag, the list handed to the model and
// the previous entries released. Goal: under 100 ms.
// The restore of factory defaults (0x8009) over a library of 10,000 games
// with their own settings, as the main thread handles it: every game switched
// off, the library saved, the interception list handed over. Goal: linear,
// under 1 s.
#include "areas/gaming/pages/GameManager.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "bench/BenchApplication.h"
#include "bench/GameBenchLibrary.h"
#include "bench/GpuBenchMachine.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

#include <QCoreApplication>
#include <QEvent>


#include <benchmark/benchmark.h>

namespace {

constexpr int kListedGames = 1000;
constexpr int kRestoredGames = 10000;

bool WriteLibrary(benchmark::State& state, int games, bool customised)
{
    if (KxBench::WriteGameLibrary(games, customised))
        return true;
    state.SkipWithError("the library could not be written");
    return false;
}

void BM_GamingPageList1000(benchmark::State& state)
{
    KxBench::GuiApplication();
    KxBench::GpuBenchMachine machine([] { return KxBench::FourGpusWithSeeded("tuning"); }, 4);
    if (!machine.Ready(state))
        return;
    if (!WriteLibrary(state, kListedGames, false))
        return;
    auto* velar = ServiceLocator::GetVelar3DRuntime();
    auto* games = ServiceLocator::GetGameManagerRuntime();
    velar->Initialize();
    velar->Preload();
    games->Initialize();
    {
        UI_GameManager::GameManager page;
        page.ConnectModel(nullptr, 12);
        UI_GameManager::GameManagerModel* model = page.Model();
        if (model->apps().size() < kListedGames * 9 / 10) {
            state.SkipWithError("the list does not show the library");
            return;
        }
        for (auto _ : state) {
            model->refreshGameList();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state.counters["entries"] = static_cast<double>(model->apps().size());
        page.Unload(12);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    games->Destroy();
    velar->Destroy();
}
BENCHMARK(BM_GamingPageList1000)->Unit(benchmark::kMillisecond);

void BM_RestoreFactoryDefaults10000(benchmark::State& state)
{
    KxBench::GpuBenchMachine machine([] { return KxBench::FourGpusWithSeeded("tuning"); }, 4);
    if (!machine.Ready(state) || !WriteLibrary(state, kRestoredGames, true))
        return;
    auto* games = ServiceLocator::GetGameManagerRuntime();
    games->Initialize();
    if (games->GetGameDatabase()->GetGames().size() != static_cast<std::size_t>(kRestoredGames)) {
        state.SkipWithError("the library was not read whole");
        games->Destroy();
        return;
    }
    EventArgs restore;
    restore.eventId = KX_EVENT_RESTORE_FACTORY_DEFAULTS;
    restore.context = games;
    for (auto _ : state)
        Runtime::GameManagerRuntime::OnEvent(&restore);
    state.counters["games"] = static_cast<double>(games->GetGameDatabase()->GetGames().size());
    games->Destroy();
}
// One round: the first restore is the one that finds every game switched on.
BENCHMARK(BM_RestoreFactoryDefaults10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
