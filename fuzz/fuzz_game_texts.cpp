// The texts of a game as the detection, the driver's profiles or the user
// hand them to the library (an uninstall entry's values, a shortcut's
// target, an application path): whatever the library keeps is cut to its
// fields and read back whole at the next start.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "platform/MachineRoot.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

namespace {

// The input's pieces between 0xFF bytes, as UTF-8 texts.
QString Piece(const std::uint8_t* data, std::size_t size, std::size_t* at)
{
    std::size_t end = *at;
    while (end < size && data[end] != 0xFF)
        ++end;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + *at), static_cast<int>(end - *at));
    *at = end < size ? end + 1 : end;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = QString::fromStdString((Platform::MachineRoot() / "fuzz_game_texts").string());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/gmdb.blb");

    std::size_t at = 0;
    std::size_t kept = 0;
    {
        int result = -1;
        RuntimeGameDatabase library(path, &result);
        // Up to four games of five texts each; a store id keeps a game
        // without an executable valid.
        for (int n = 0; n < 4 && at < size; ++n) {
            auto game = std::make_unique<RuntimeGame>();
            game->title = Piece(data, size, &at);
            game->exe_path = Piece(data, size, &at);
            game->image_info = Piece(data, size, &at);
            game->installer_id = Piece(data, size, &at);
            game->arguments = Piece(data, size, &at);
            game->steam_id = n % 2 ? 100 + n : -1;
            const int added = library.AddGame(game, false);
            if (added == 0)
                ++kept;
        }
        for (const RuntimeGame& game : library.GetGames()) {
            if (game.title.size() > RuntimeGame::MaxTitleLength || game.image_info.size() > RuntimeGame::MaxIconLength ||
                game.installer_id.size() > RuntimeGame::MaxInstallerIdLength ||
                game.arguments.size() > RuntimeGame::MaxArgumentsLength || !game.TextsUsable())
                std::abort();
        }
        if (library.GetGames().size() != kept || library.Save() != 0)
            std::abort();
    }
    // Every game kept is read back, none skipped; games that merges made
    // look alike load as one, with the file kept beside.
    int result = -1;
    RuntimeGameDatabase again(path, &result);
    const bool aside = !QDir(folder).entryList({QStringLiteral("*.bad")}).isEmpty();
    if (result != 0 || again.GetGames().size() > kept || (again.GetGames().size() < kept && !aside))
        std::abort();
    return 0;
}
