#pragma once
// Loading the graphics driver's libraries by name at run time, as the
// programs load them on Windows (LoadLibrary, GetProcAddress, FreeLibrary).
// A name such as "vyxlibxx" is looked for as "vyxlibxx.so", first in the
// folder set with SetDriverLibraryDirectory, then in the program's folder.
#include <cstdint>
#include <filesystem>
#include <string>

namespace Platform {

using LibraryHandle = void*;

// Null when the library is in neither folder or cannot be loaded (the reason
// is reported). Loading a loaded library again counts it once more.
LibraryHandle LoadDriverLibrary(const std::string& name);
// Null for a missing entry point or a null handle.
void* GetDriverProc(LibraryHandle library, const char* name);
// An entry point that a library exports by number only (GetProcAddress with
// an ordinal). The libraries built here export it under the name
// "ordinal_<number>" ("ordinal_1300"). Null when it is missing.
void* GetDriverProcByOrdinal(LibraryHandle library, std::uint16_t ordinal);
// Drops one count; the library goes with the last one.
void FreeDriverLibrary(LibraryHandle library);

// An extra folder searched before the program's (SetDllDirectory); an empty
// path removes it.
void SetDriverLibraryDirectory(const std::filesystem::path& folder);

} // namespace Platform
