#pragma once
// Game machines for the detection's tests and benchmarks: a machine
// description (fixtures/README.md) applied to the current machine root, and
// a generated machine of many uninstall entries.
#include <QString>

#include <filesystem>
#include <string>

namespace KxTest {

// The folder of the game machine descriptions.
std::filesystem::path GamesFixtureDir();

// The host path of a Windows path or of "<KnownFolder>\rest" (StartMenu,
// CommonStartMenu, Games, QuickLaunch, Desktop, PublicDesktop).
std::filesystem::path GameMachinePath(const std::string& path);

// Writes the description's registry keys, files, shell links and symbolic
// links into the current machine root, and its prior library to
// libraryFile when it has one. False (with a message on stderr) when the
// description cannot be read or a part cannot be written.
bool ApplyGameMachine(const std::filesystem::path& description, const QString& libraryFile);

// A machine of `entries` uninstall entries spread over the four views, the
// same every time: the three store clients and their folders, Steam and
// Uplay entries, games in Origin's folder (half of them with installer data),
// a few known standalone games and, for the most part, other programs. Also
// a shortcut in each shortcut folder.
bool MakeUninstallMachine(int entries);

} // namespace KxTest
