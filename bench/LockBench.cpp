// The cost of SemaphoreLock when nobody else wants it: the case of every
// service-locator getter and every cached preference read. Goal: an acquire
// and release together below 50 ns.
#include "core/base/SemaphoreLock.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SemaphoreLockUncontended(benchmark::State& state)
{
    SemaphoreLock lock;
    for (auto _ : state) {
        SemaphoreLockGuard guard(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SemaphoreLockUncontended);

} // namespace
