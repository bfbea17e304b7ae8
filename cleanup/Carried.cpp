#include "cleanup/Carried.h"

#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"

#include <string>

// The carried bytes, placed in the program by Carried.S.
extern "C" const char kx_carried_config_begin[], kx_carried_config_end[];
extern "C" const char kx_carried_difxapi_begin[], kx_carried_difxapi_end[];
extern "C" const char kx_carried_ddu_begin[], kx_carried_ddu_end[];

namespace Sweepora {

namespace {

// A link at the file's name is replaced; one on the way to its folder refuses it.
bool Write(const std::filesystem::path& path, const char* begin, const char* end)
{
    return !Platform::HasLinkBelowRoot(path.parent_path()) && Platform::WriteFileAtomic(path, std::string(begin, end));
}

} // namespace

CarriedFiles CarriedFileNames(const std::filesystem::path& folder)
{
    return {folder / "TOLVCONFIG.XML", folder / "difxapi.so", folder / "ddu"};
}

bool WriteCarriedFiles(const CarriedFiles& files)
{
    const bool written = Write(files.configuration, kx_carried_config_begin, kx_carried_config_end) &&
                         Write(files.packageLibrary, kx_carried_difxapi_begin, kx_carried_difxapi_end) &&
                         Write(files.deviceTool, kx_carried_ddu_begin, kx_carried_ddu_end);
    std::error_code ec;
    std::filesystem::permissions(files.deviceTool, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    return written && !ec;
}

} // namespace Sweepora
