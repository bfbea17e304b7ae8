// Loading and saving a game library of 1,000 games, each with tuning and
// frame-rate values for a GPU or two. Goal: under 50 ms each.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/tests/support/RandomLibrary.h"
#include "bench/BenchSupport.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using Runtime_GameManager::RuntimeGameDatabase;

constexpr int kGames = 1000;

// Both benchmarks call this before their timed loop, so generating the games and the first write
// stay out of the figures.
void SaveLibrary(const QString& path)
{
    int result = -1;
    RuntimeGameDatabase library(path, &result);
    KxTest::RandomLibrary(1).Fill(library, kGames);
    // Ends the whole run on failure, because the load benchmark would otherwise have no complete
    // file to read.
    if (library.Save() != 0)
        std::abort();
}

void BM_GameLibraryLoad1000(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("gmdb.blb"));
    SaveLibrary(path);
    // The constructor does the reading, so each pass builds a new object; destroying it is timed
    // as well.
    for (auto _ : state) {
        int result = -1;
        RuntimeGameDatabase library(path, &result);
        // A failed or short load, say 999 games, would give a misleading time, so it aborts
        // instead.
        if (result != 0 || library.GetGames().size() != kGames)
            std::abort();
    }
}
BENCHMARK(BM_GameLibraryLoad1000)->Unit(benchmark::kMillisecond);

void BM_GameLibrarySave1000(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("gmdb.blb"));
    SaveLibrary(path);
    int result = -1;
    // Loaded once outside the loop, so that only Save is timed, on the same unchanged games each
    // pass.
    RuntimeGameDatabase library(path, &result);
    for (auto _ : state)
        if (library.Save() != 0)
            std::abort();
}
BENCHMARK(BM_GameLibrarySave1000)->Unit(benchmark::kMillisecond);

} // namespace
