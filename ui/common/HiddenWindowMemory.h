#pragma once
// What a hidden window keeps of what it drew. Qt Quick keeps a window's scene
// graph and OpenGL context while it is hidden, for a quick next show; the
// host's windows let both go (the textures, the layers of the effects, the
// context with its buffers) once they are hidden, and make them anew at
// their next show, and what was freed goes back to the system (unless the
// preference TrimMemory says otherwise). What the window's items hold
// (decoded pictures, compiled documents, models) stays. UI thread.
class QQuickWindow;

namespace UI_Common {

// As soon as the window hides (afterMs 0), or once it has stayed hidden for
// afterMs milliseconds: a window shown again before keeps what it drew.
void LetGoOfDrawingWhenHidden(QQuickWindow* window, int afterMs);

} // namespace UI_Common
