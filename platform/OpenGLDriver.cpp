#include "platform/OpenGLDriver.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace Platform {

namespace {

bool IsOpenGLDriver(std::string_view path)
{
    const std::string_view name = path.substr(path.rfind('/') + 1);
    return name.ends_with("_dri.so") || name.starts_with("libGLX_mesa.") || name.starts_with("libEGL_mesa.") ||
           name.starts_with("libgallium");
}

int AddIfOpenGLDriver(dl_phdr_info* info, size_t, void* data)
{
    if (info->dlpi_name && IsOpenGLDriver(info->dlpi_name))
        static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
    return 0;
}

} // namespace

std::vector<std::string> LoadedOpenGLDriverLibraries()
{
    std::vector<std::string> paths;
    dl_iterate_phdr(&AddIfOpenGLDriver, &paths);
    return paths;
}

void KeepOpenGLDriverLoaded()
{
    // Opened outside the walk over the loaded objects, which holds the
    // loader's lock. The handles are never closed.
    for (const std::string& path : LoadedOpenGLDriverLibraries())
        dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace Platform
