/*
 * Finds the folders of the simulated user and machine. PlaceOf gives each as a Windows path, which
 * KnownFolderPath rebuilds below the machine root or the user's profile there; GetKnownFolder also
 * creates it.
 */
#include "platform/Shell.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/System.h"
#include "platform/TextUtil.h"

namespace Platform {

namespace fs = std::filesystem;

KnownFolderPlace PlaceOf(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::LocalAppData:
        return {true, "AppData\\Local"};
    case KnownFolder::RoamingAppData:
        return {true, "AppData\\Roaming"};
    case KnownFolder::CommonAppData:
        return {false, "ProgramData"};
    case KnownFolder::Temp:
        return {true, "AppData\\Local\\Temp"};
    case KnownFolder::StartMenu:
        return {true, "AppData\\Roaming\\Microsoft\\Windows\\Start Menu"};
    case KnownFolder::Desktop:
        return {true, "Desktop"};
    case KnownFolder::CommonStartMenu:
        return {false, "ProgramData\\Microsoft\\Windows\\Start Menu"};
    case KnownFolder::Games:
        return {true, "AppData\\Local\\Microsoft\\Windows\\GameExplorer"};
    case KnownFolder::QuickLaunch:
        return {true, "AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch"};
    case KnownFolder::PublicDesktop:
        return {false, "Users\\Public\\Desktop"};
    }
    // Reached only by a value outside the enumeration; KnownFolderPath then gives the machine root
    // itself.
    return {false, ""};
}

fs::path KnownFolderPath(KnownFolder folder)
{
    const KnownFolderPlace place = PlaceOf(folder);
    fs::path path = place.inProfile ? MachineRoot() / "Users" / UserName() : MachineRoot();
    // Added element by element because a backslash is no separator on the host: for user "User",
    // Temp becomes Users/User/AppData/Local/Temp below the root.
    for (const std::string& element : SplitNonEmpty(place.path, "\\"))
        path /= element;
    return path;
}

fs::path GetKnownFolder(KnownFolder folder)
{
    fs::path path = KnownFolderPath(folder);
    CreateFolders(path);
    return path;
}

} // namespace Platform
