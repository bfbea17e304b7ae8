#include "platform/Shell.h"

#include "platform/MachineRoot.h"
#include "platform/System.h"

namespace Platform {

namespace fs = std::filesystem;

fs::path KnownFolderPath(KnownFolder folder)
{
    const fs::path root = MachineRoot();
    const fs::path user = root / "Users" / UserName();
    fs::path path;
    switch (folder) {
    case KnownFolder::LocalAppData:
        path = user / "AppData" / "Local";
        break;
    case KnownFolder::RoamingAppData:
        path = user / "AppData" / "Roaming";
        break;
    case KnownFolder::CommonAppData:
        path = root / "ProgramData";
        break;
    case KnownFolder::Temp:
        path = user / "AppData" / "Local" / "Temp";
        break;
    case KnownFolder::StartMenu:
        path = user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu";
        break;
    case KnownFolder::Desktop:
        path = user / "Desktop";
        break;
    case KnownFolder::CommonStartMenu:
        path = root / "ProgramData" / "Microsoft" / "Windows" / "Start Menu";
        break;
    case KnownFolder::Games:
        path = user / "AppData" / "Local" / "Microsoft" / "Windows" / "GameExplorer";
        break;
    case KnownFolder::QuickLaunch:
        path = user / "AppData" / "Roaming" / "Microsoft" / "Internet Explorer" / "Quick Launch";
        break;
    case KnownFolder::PublicDesktop:
        path = root / "Users" / "Public" / "Desktop";
        break;
    }
    return path;
}

fs::path GetKnownFolder(KnownFolder folder)
{
    fs::path path = KnownFolderPath(folder);
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

} // namespace Platform
