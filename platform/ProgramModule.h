#pragma once
// Modules of the running program: shared libraries in the program's folder
// that it loads when it first needs them, not as it starts.
#include <string>

namespace Platform {

// Loads "<name>.so" from the program's folder, its symbols bound at once and
// resolved against the program's own first; it stays loaded for the life of
// the process. Null, with the reason reported, when it cannot be loaded.
void* LoadProgramModule(const std::string& name);
// A symbol of a loaded module; null when it has none.
void* FindModuleSymbol(void* module, const char* name);

} // namespace Platform
