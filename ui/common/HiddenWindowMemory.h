#pragma once
// What a hidden window keeps of what it drew. Qt Quick keeps a window's scene
// graph and OpenGL context while it is hidden, for a quick next show; the
// host's windows let both go as they hide (the textures, the layers of the
// effects, the context with its buffers) and make them anew at their next
// show, and what was freed goes back to the system (unless the preference
// TrimMemory says otherwise). What the window's items hold (decoded pictures,
// compiled documents, models) stays. UI thread.
class QQuickWindow;

namespace UI_Common {

void LetGoOfDrawingWhileHidden(QQuickWindow* window);

} // namespace UI_Common
