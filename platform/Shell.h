#pragma once
// Known folders of the simulated user, inside the machine root.
#include <filesystem>

namespace Platform {

enum class KnownFolder {
    LocalAppData,    // <root>/Users/<user>/AppData/Local
    RoamingAppData,  // <root>/Users/<user>/AppData/Roaming
    CommonAppData,   // <root>/ProgramData
    Temp,            // <root>/Users/<user>/AppData/Local/Temp
    StartMenu,       // <root>/Users/<user>/AppData/Roaming/Microsoft/Windows/Start Menu
    Desktop,         // <root>/Users/<user>/Desktop
    CommonStartMenu, // <root>/ProgramData/Microsoft/Windows/Start Menu
    // The games folder has no folder of its own on Windows (the shell shows
    // it from the game explorer's data); here it is the user's game explorer
    // folder: <root>/Users/<user>/AppData/Local/Microsoft/Windows/GameExplorer
    Games,
    QuickLaunch,   // <root>/Users/<user>/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch
    PublicDesktop, // <root>/Users/Public/Desktop
};

// Where a known folder lies as a Windows path: below the user's profile
// ("C:\Users\<user>") or below drive C:.
struct KnownFolderPlace {
    bool inProfile;
    const char* path; // "AppData\Local"
};
KnownFolderPlace PlaceOf(KnownFolder folder);

// The folder's path, whether or not it exists.
std::filesystem::path KnownFolderPath(KnownFolder folder);
// The folder's path; the folder is created when missing. The user name comes
// from the machine fixture (system.json "user.name"), "User" by default.
std::filesystem::path GetKnownFolder(KnownFolder folder);

} // namespace Platform
