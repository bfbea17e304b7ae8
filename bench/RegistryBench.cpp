// Reading a key of 100,000 values: every read and every write of a key
// parses its whole value file. Goal: below 200 ms.
#include "bench/BenchSupport.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using Platform::Hive;
namespace Registry = Platform::Registry;

constexpr size_t kValueCount = 100'000;
const std::string kKey = "SOFTWARE\\Ovrin\\KX\\Bench";

// The key's value file in its stored form, strings and numbers by turns;
// written at once, as setting the values one by one would rewrite it each time.
std::string ValueFile()
{
    std::string content = "key\tBench\n";
    char line[96];
    for (size_t i = 0; i < kValueCount; ++i) {
        if (i % 2)
            std::snprintf(line, sizeof line, "value\tCount%zu\tREG_DWORD\t0x%08zx\n", i, i);
        else
            std::snprintf(line, sizeof line, "value\tPath%zu\tREG_SZ\tC:\\\\Program Files\\\\Ovrin\\\\%zu\n", i, i);
        content += line;
    }
    return content;
}

void BM_RegistryReadKeyOf100000Values(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    if (!Registry::CreateKey(Hive::CurrentUser, kKey) ||
        !Platform::WriteFileAtomic(Registry::KeyFolder(Hive::CurrentUser, kKey) / ".key", ValueFile())) {
        state.SkipWithError("cannot write the key");
        return;
    }
    for (auto _ : state) {
        auto values = Registry::EnumValues(Hive::CurrentUser, kKey);
        if (!values || values->size() != kValueCount) {
            state.SkipWithError("the key does not read back whole");
            return;
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValueCount));
}
BENCHMARK(BM_RegistryReadKeyOf100000Values)->Unit(benchmark::kMillisecond);

} // namespace
