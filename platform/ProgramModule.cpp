/*
 * Loads shared libraries by bare name from the program's own folder and finds symbols through the
 * returned handle.
 */
#include "platform/ProgramModule.h"

#include "platform/Diagnostics.h"
#include "platform/Process.h"

#include <dlfcn.h>

namespace Platform {

void* LoadProgramModule(const std::string& name)
{
    // A slash could lead out of that folder, as "../x" would.
    if (name.empty() || name.find('/') != std::string::npos)
        return nullptr;
    const std::string path = (ProgramDir() / (name + ".so")).string();
    // Never unloaded: its code runs until the process ends.
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
        return module;
    // Reading dlerror also clears it, so one result is kept.
    const char* reason = ::dlerror();
    ReportProblem("cannot load " + path + ": " + (reason ? reason : "unknown reason"));
    return nullptr;
}

void* FindModuleSymbol(void* module, const char* name)
{
    // To dlsym a null handle means RTLD_DEFAULT, a search beyond any single module.
    if (!module || !name)
        return nullptr;
    return ::dlsym(module, name);
}

} // namespace Platform
