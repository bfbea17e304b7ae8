// sorvek: the settings host. "sorvek atlogon" is the resident host of the
// desktop; "sorvek" alone brings its launcher forward.
#include "sorvek/HostEntry.h"
#include "core/host/UIThread.h"
#include "platform/ProgramStart.h"

#include <malloc.h>

#include <string>

namespace {

const char* const kUsage =
    "usage: sorvek atlogon   the resident host (one a machine; \"atlogon\" anywhere in the command line)\n"
    "       sorvek           brings the running host's launcher forward\n";

} // namespace

int main(int argc, char** argv)
{
#ifdef M_ARENA_MAX
    // glibc reserves 64 MiB of address space for the heap of each thread that
    // allocates, up to eight per core: with Qt's, Mesa's and its own threads
    // the host reserved nearly 2 GB, and under a limit on its address space
    // (ulimit -v) its threads and Qt's could no longer be started. Four heaps
    // serve its threads as well.
    mallopt(M_ARENA_MAX, 4);
#endif
    if (const auto help = Platform::StartProgram(argc, argv, kUsage))
        Core::UIThread::ExitProcess(*help);
    // The command tail as Windows hands it to the entry: the arguments after
    // the program's name, separated by blanks.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            tail += ' ';
        tail += argv[i];
    }
    // The process ends on Qt's main thread, which is not this one.
    Core::UIThread::ExitProcess(HostEntry::WinMain(tail.c_str()));
}
