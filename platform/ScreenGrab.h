#pragma once
// Pictures of the X screen. Qt's own grab of the screen reads it through the
// X connection's socket, which for a screen of several displays takes the
// better part of a second; this one reads it through the X server's
// shared-memory extension when it has one.
#include <QImage>

namespace Platform {

// The rectangle of the screen of $DISPLAY (root window coordinates) as an
// RGB32 image of that size; parts off the screen are black. Null without a
// display or for an empty rectangle. One thread at a time (the UI thread):
// the connection and the shared segment are kept for the next grab, until
// ReleaseScreenGrab.
// A rectangle wider or taller than 16384 is refused (null image).
QImage GrabScreenArea(int x, int y, int width, int height);

// The same rectangle shrunk to size (each side at most the rectangle's; a
// larger one is taken as the rectangle's), each pixel the nearest of the
// screen's. It is read a row at a time: no more than one row of the
// rectangle is held, whatever its size. Null as above, or for an empty size.
QImage GrabScreenArea(int x, int y, int width, int height, QSize size);

// Lets go of what is kept for the next grab (the last grab's buffer, the
// shared segment and the connection to the display); an image already handed
// out keeps its pixels. The next grab connects and allocates them anew.
void ReleaseScreenGrab();

} // namespace Platform
