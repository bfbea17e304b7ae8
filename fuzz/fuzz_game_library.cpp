// The user's game library file, gmdb.blb, which the host rewrites and which
// a crash, a full disk or a hand edit may leave in any state: read, written
// and read again. What was read is written whole and read back, or not
// written at all when it would pass the reader's bound; an entry that
// cannot be read is written back as it was and stays one.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "platform/MachineRoot.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Runtime_GameManager::RuntimeGameDatabase;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = QString::fromStdString((Platform::MachineRoot() / "fuzz_game_library").string());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/gmdb.blb");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    int result = -1;
    std::size_t games = 0;
    std::size_t unreadable = 0;
    {
        RuntimeGameDatabase library(path, &result);
        if (result != 0 && result != -2)
            std::abort();
        games = library.GetGames().size();
        unreadable = library.UnreadableEntries().size();
        // A library the reader would refuse is not written: the file stays.
        if (library.Save() != 0)
            return 0;
    }
    RuntimeGameDatabase again(path, &result);
    // Entries may merge when read again (a merge can give two games one
    // key), never appear.
    if (result != 0 || again.GetGames().size() > games || again.UnreadableEntries().size() != unreadable)
        std::abort();
    return 0;
}
