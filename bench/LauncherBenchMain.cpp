// The entry of the launcher benchmarks. The program ends as the host does,
// on Qt's main thread (the UI thread's system thread): Qt's process-wide
// objects that the launcher used, Qt Quick's picture store and its timer
// among them, are destroyed on the thread they belong to.
#include "core/host/UIThread.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Core::UIThread::ExitProcess(0);
}
