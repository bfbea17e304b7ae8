#pragma once
// The shell's image of an item (IShellItemImageFactory::GetImage with
// SIIGBF_BIGGERSIZEOK), for a parsing name: a Windows path ("C:\Games\a.exe")
// or a file URL of one ("file:///C:/Games/a.exe").
//
// The simulated shell knows two kinds of items with an image:
// - a picture file ending in ".png" or ".ico": its own picture;
// - any other file (an executable, a shortcut) that has a picture beside it
//   with the same base name: "<name>.ico", else "<name>.png" ("a.exe" shows
//   "a.ico").
// Of the sizes a picture holds (an .ico may hold several), the smallest that
// covers the requested size comes back, decoded at the smallest size of its
// shape that covers the requested one, else the largest, scaled up to the
// requested size. The pixels come as the file
// stores them, as a bitmap of the shell does: 32-bit BGRA whose colour
// channels may or may not be premultiplied by alpha (Format_ARGB32 holds the
// bytes, whatever they mean).
#include <QImage>
#include <QSize>
#include <QString>

namespace Platform {

// The longest path the shell takes, in characters (MAX_PATH less its end).
constexpr int kShellMaxPath = 259;

// A null image when the name cannot be parsed (relative, longer than
// kShellMaxPath, outside the machine), the file is missing, it has no image,
// or a side of the picture or of the size asked for is above 4096 pixels.
QImage ShellItemImage(const QString& parsingName, QSize size);

} // namespace Platform
