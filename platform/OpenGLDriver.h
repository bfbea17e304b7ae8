#pragma once
// The OpenGL driver that renders the Qt Quick windows. Mesa loads it with
// the first OpenGL window of an application object and unloads it again when
// that object closes its display connection.
#include <string>
#include <vector>

namespace Platform {

// The files of the OpenGL driver loaded in this process: Mesa's DRI drivers
// ("<name>_dri.so"), its GLX and EGL libraries and its Gallium library.
std::vector<std::string> LoadedOpenGLDriverLibraries();

// Keeps the loaded OpenGL driver (with the libraries it needs) loaded until
// the process ends. The next application object then finds it loaded and
// set up, and what the driver allocated stays attributed to it: once
// unloaded, its code can no longer be named, and what only its globals
// held would count as lost.
void KeepOpenGLDriverLoaded();

} // namespace Platform
