// The known-games database, kx.blb, read beside the program: read and
// searched as the detection searches it.
#include "areas/gaming/runtime/ResearchedGameDatabase.h"
#include "platform/MachineRoot.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Runtime_GameManager::ResearchedGame;
using Runtime_GameManager::ResearchedGameDatabase;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = QString::fromStdString((Platform::MachineRoot() / "fuzz_known_games.blb").string());
    {
        // The inner scope ends the QFile's life, which flushes and closes it; without that, the
        // database could open the path while bytes still sit in the write buffer.
        QFile file(path);
        // Each run reuses this one path, so Truncate is needed to drop the tail of a longer
        // earlier input.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The result is never tested here, so the searches below run whatever the constructor reports.
    int result = -1;
    ResearchedGameDatabase known(path, &result);
    ResearchedGame game;
    for (int id : {-1, 0, 1, 10, 570})
        known.FindBySteamId(id, game), known.FindByUplayId(id, game);
    for (const char* text : {"", "Steam", "OFB-EAST:1", "game.exe", "GAME.EXE"}) {
        known.FindByOriginInstallerId(QString::fromLatin1(text), game);
        known.FindByStandaloneInstallerId(QString::fromLatin1(text), game);
        known.FindByStandaloneExecutable(QString::fromLatin1(text), game);
    }
    // Each listed engine must be non-null with a type from 0 to 2; a type of 3 or -1 aborts.
    for (const auto& engine : known.GetEngines())
        if (!engine || engine->engine_type < 0 || engine->engine_type > 2)
            std::abort();
    return 0;
}
