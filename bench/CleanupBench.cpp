// The clean-up utility's silent run on a large machine: 2,000 devices (20 of
// the maker's), 30 OEM INFs, 40 products, 5,000 files in 200 folders and
// 1,000 registry keys. Goals: a full run under 2 s, a second run (nothing
// left) under 300 ms, reading a configuration of 1,300 items under 20 ms.
// Through the wrapper: its start to the utility's start under 100 ms; the
// interactive run, the restart's next logon and its silent run under 4 s; a
// wrapper run on a cleaned machine under 500 ms.
// At scale: 2,000 installed products and 2,000 devices, all the maker's,
// removed under 2 s; a machine ten times that size with as many of the
// maker's takes about as long (a removal costs the same in a larger file),
// and a tenth of the removals about a tenth of the time. Each removal starts
// the device tool or msiexec: BM_CleanupRemovalToolStart (the device tool)
// is that floor.
#include "bench/BenchSupport.h"
#include "platform/FileUtil.h"
#include "platform/Installer.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "standins/cleanup/CleanupConfig.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kDisplay = "{4D36E968-E325-11CE-BFC1-08002BE10318}";

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Device(int i, bool makers)
{
    const std::string id = makers ? "PCI\\\\VEN_1701&DEV_" + std::to_string(7000 + i) + "\\\\" + std::to_string(i)
                                  : "PCI\\\\VEN_8086&DEV_" + std::to_string(i) + "\\\\" + std::to_string(i);
    const std::string provider = makers ? "Brenn Technologies" : "Kestrel";
    return "{\"instanceId\": \"" + id + "\", \"class\": \"" + kDisplay + "\", \"description\": \"d\", \"service\": \"" +
           (makers ? "ovrinkmdap" : "other") + "\", \"driver\": {\"inf\": \"oem" + std::to_string(i % 30 + 1) +
           ".inf\", \"provider\": \"" + provider + "\", \"manufacturer\": \"" + provider + "\", \"description\": \"d\"}}";
}

void WriteLargeMachine(const fs::path& root)
{
    std::string devices = "{\"devices\": [";
    for (int i = 0; i < 2000; ++i)
        devices += (i ? ",\n" : "") + Device(i, i % 100 == 0);
    WriteText(root / "devices" / "devices.json", devices + "]}");
    for (int i = 1; i <= 30; ++i)
        WriteText(root / "Windows" / "INF" / ("oem" + std::to_string(i) + ".inf"),
                  std::string("[Version]\r\nClassGUID=") + kDisplay + "\r\nProvider=" +
                      (i % 2 ? "Brenn Technologies" : "Kestrel") + "\r\n");
    std::string products = "{\"products\": [";
    for (int i = 0; i < 40; ++i) {
        char code[64];
        std::snprintf(code, sizeof code, "{11111111-0000-0000-0000-%012d}", i);
        products += std::string(i ? "," : "") + "{\"productCode\": \"" + code +
                    "\", \"upgradeCode\": \"{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A51}\", \"exitCode\": 0}";
    }
    WriteText(root / "installer" / "products.json", products + "]}");
    for (int folder = 0; folder < 200; ++folder)
        for (int file = 0; file < 25; ++file)
            WriteText(root / "Program Files" / "Ovrin" / "KX" / std::to_string(folder) / (std::to_string(file) + ".dat"),
                      "x");
    for (int key = 0; key < 1000; ++key)
        Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                     "SOFTWARE\\Brenn Technologies\\Nesk\\" + std::to_string(key), "v",
                                     Platform::RegValue::Dword(1));
}

int Run(const fs::path& program, const std::vector<std::string>& args)
{
    const auto pid = Platform::StartProcess(program, args, false);
    return pid ? Platform::WaitProcess(*pid).value_or(-1) : -1;
}

// A silent run that removes everything: "DisplayDriver" after the blank
// selects the driver passes, and without ";" it names no component keys.
// ("silent" alone skips the driver passes.)
int RunSweepora()
{
    return Run(Platform::ProgramDir() / "sweepora", {"silent", "DisplayDriver"});
}

// The wrapper's run with the answers of its boxes and dialog.
int RunWrapper(const std::string& answers)
{
    WriteText(Platform::MachineRoot() / "messagebox.answers", answers);
    return Run(Platform::ProgramDir() / "sweeporastub", {});
}

void BM_CleanupSilentRun(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        KxBench::BenchMachine machine;
        WriteLargeMachine(Platform::MachineRoot());
        state.ResumeTiming();
        if (RunSweepora() != 0)
            state.SkipWithError("the run did not succeed");
    }
}
BENCHMARK(BM_CleanupSilentRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// A machine of `items` products and `items` devices, of which `makers` each
// are the maker's (spread evenly), and the maker's driver package.
void WriteMachineOfItems(const fs::path& root, int items, int makers)
{
    const char* const kUpgradeCodes[] = {"{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A51}",
                                         "{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A52}",
                                         "{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A53}"};
    std::string devices = "{\"devices\": [\n";
    std::string products = "{\"products\": [\n";
    const int every = items / makers;
    for (int i = 0; i < items; ++i) {
        const bool theMakers = i % every == 0;
        const std::string n = std::to_string(i);
        const std::string provider = theMakers ? "Brenn Technologies" : "Kestrel";
        devices += std::string(i ? ",\n" : "") + "  {\"instanceId\": \"PCI\\\\VEN_" + (theMakers ? "1701" : "10DE") +
                   "&DEV_7340\\\\4&" + n + "&0\", \"class\": \"" + kDisplay + "\", \"description\": \"GPU " + n +
                   "\", \"service\": \"" + (theMakers ? "ovrinkmdap" : "kestrel") +
                   "\", \"hardwareIds\": [\"PCI\\\\VEN_1701&DEV_7340\"], \"driver\": {\"inf\": \"oem1.inf\", "
                   "\"provider\": \"" + provider + "\", \"manufacturer\": \"" + provider + "\", \"description\": \"GPU\"}}";
        char code[64];
        std::snprintf(code, sizeof code, "{11111111-0000-0000-0000-%012d}", i);
        products += std::string(i ? ",\n" : "") + "  {\"productCode\": \"" + code + "\", \"upgradeCode\": \"" +
                    (theMakers ? kUpgradeCodes[i / every % 3] : "{22222222-0000-0000-0000-000000000001}") +
                    "\", \"name\": \"Product " + n + "\", \"exitCode\": 0}";
    }
    WriteText(root / "devices" / "devices.json", devices + "\n]}\n");
    WriteText(root / "installer" / "products.json", products + "\n]}\n");
    WriteText(root / "Windows" / "INF" / "oem1.inf",
              std::string("[Version]\r\nClassGUID=") + kDisplay + "\r\nProvider=Brenn Technologies\r\n");
}

// Run with this process's output and errors dropped, so that the programs
// it starts (the device tool reports each device) print nothing.
int RunQuietly(const fs::path& program, const std::vector<std::string>& args)
{
    std::fflush(stdout);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    const int exitCode = Run(program, args);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    for (const int fd : {null, savedOut, savedErr})
        ::close(fd);
    return exitCode;
}

// The full silent run on a machine of range(0) products and devices, range(1)
// of each the maker's.
void BM_CleanupManyItems(benchmark::State& state)
{
    const int items = static_cast<int>(state.range(0));
    const int makers = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        KxBench::BenchMachine machine;
        WriteMachineOfItems(Platform::MachineRoot(), items, makers);
        state.ResumeTiming();
        if (RunQuietly(Platform::ProgramDir() / "sweepora", {"silent", "DisplayDriver"}) != 0)
            state.SkipWithError("the run did not succeed");
        state.PauseTiming();
        if (Platform::InstalledProducts().size() != static_cast<size_t>(items - makers))
            state.SkipWithError("the maker's products are not all removed");
        state.ResumeTiming();
    }
    state.counters["removals"] = 2.0 * makers;
    state.counters["per removal"] = benchmark::Counter(
        2.0 * makers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CleanupManyItems)
    ->Args({2000, 200})
    ->Args({2000, 2000})
    ->Args({20000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// What starting the device tool costs, without its work: the floor of a
// removal (the tool refuses an empty command line at once).
void BM_CleanupRemovalToolStart(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    for (auto _ : state)
        if (RunQuietly(Platform::ProgramDir() / "ddu", {}) != 2)
            state.SkipWithError("the device tool did not refuse");
}
BENCHMARK(BM_CleanupRemovalToolStart)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CleanupSecondRun(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    WriteLargeMachine(Platform::MachineRoot());
    RunSweepora();
    for (auto _ : state)
        if (RunSweepora() != 0)
            state.SkipWithError("the second run did not succeed");
}
BENCHMARK(BM_CleanupSecondRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WrapperStartToUtilityStart(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    const fs::path log = Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "sweepora.log";
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(log, ec);
        WriteText(Platform::MachineRoot() / "messagebox.answers", "2\n"); // Cancel
        const std::int64_t start = KxBench::MonotonicNs();
        const auto pid = Platform::StartProcess(Platform::ProgramDir() / "sweeporastub", {}, false);
        // The utility's first act is its log's start line.
        while (!fs::exists(log, ec))
            std::this_thread::yield();
        state.SetIterationTime(static_cast<double>(KxBench::MonotonicNs() - start) / 1e9);
        if (!pid || Platform::WaitProcess(*pid) != 0)
            state.SkipWithError("the wrapper did not succeed");
    }
}
BENCHMARK(BM_WrapperStartToUtilityStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_CleanupEndToEnd(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        KxBench::BenchMachine machine;
        WriteLargeMachine(Platform::MachineRoot());
        state.ResumeTiming();
        // OK, Finish, Yes: the restart ends the run; the next logon runs the wrapper silently.
        if (RunWrapper("1\n1\n6\n") != 0 || Run(Platform::ProgramDir() / "kxboot", {}) != 0)
            state.SkipWithError("the run did not succeed");
    }
}
BENCHMARK(BM_CleanupEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WrapperOnCleanedMachine(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    WriteLargeMachine(Platform::MachineRoot());
    RunSweepora();
    for (auto _ : state)
        if (RunWrapper("1\n1\n7\n") != 0) // OK, Finish, No
            state.SkipWithError("the run did not succeed");
}
BENCHMARK(BM_WrapperOnCleanedMachine)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CleanupReadConfiguration(benchmark::State& state)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ROOT><OvrinDrivers></OvrinDrivers><OvrinApplications>\r\n";
    for (int entry = 0; entry < 44; ++entry) {
        xml += "<Applications Key=\"K" + std::to_string(entry) +
               "\" id=\"{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A51}\" productver=\"1.0\" size=\"1\">\r\n<REGISTRY>";
        for (int item = 0; item < 10; ++item)
            xml += "<RVAL>HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Brenn\\\\Component" + std::to_string(item) + "</RVAL>\r\n";
        xml += "</REGISTRY><FILES>";
        for (int item = 0; item < 15; ++item)
            xml += "<FILE>Program Files\\\\Ovrin\\\\Component\\\\file" + std::to_string(item) + ".dll</FILE>\r\n";
        xml += "</FILES><DIRECTORIES><DIRECTORY>Program Files\\\\Ovrin\\\\C" + std::to_string(entry) +
               "</DIRECTORY><DIRECTORY>ProgramData\\\\Ovrin\\\\C" + std::to_string(entry) +
               "</DIRECTORY><DIRECTORY>%LOCALAPPDATA%\\\\Ovrin\\\\C" + std::to_string(entry) +
               "</DIRECTORY></DIRECTORIES><SERVICES><SERVICEDELETE>s" + std::to_string(entry) +
               "</SERVICEDELETE></SERVICES></Applications>\r\n";
    }
    xml += "</OvrinApplications></ROOT>\r\n";
    size_t items = 0;
    for (auto _ : state) {
        std::string error;
        auto config = CleanupEngine::ParseConfig(xml, &error, nullptr);
        items = 0;
        for (const auto& entry : config->entries)
            items += entry.items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_CleanupReadConfiguration)->Unit(benchmark::kMillisecond);

} // namespace
