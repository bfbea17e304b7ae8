#include "platform/Shell.h"

#include "platform/MachineRoot.h"
#include "platform/System.h"

namespace Platform {

namespace fs = std::filesystem;

namespace {

// A user name from the fixture must stay one plain path segment.
std::string SafeUserName()
{
    std::string name = SystemFact("user.name").value_or("User");
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "User";
    return name;
}

} // namespace

fs::path KnownFolderPath(KnownFolder folder)
{
    const fs::path root = MachineRoot();
    const fs::path user = root / "Users" / SafeUserName();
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
