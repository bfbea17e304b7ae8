#pragma once
// The pictures an encode session captures: the X screen (the root window,
// scaled to the session's size) when the process has a display, else a
// moving test pattern that shows its frame number.
#include <cstdint>
#include <memory>

struct AVFrame;

namespace VexoSim {

class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Draws picture number n into a writable YUV 4:2:0 frame of the
    // session's size.
    virtual void Fill(AVFrame& frame, std::uint64_t number) = 0;
};

std::unique_ptr<PictureSource> OpenTestPattern();
// The X screen of $DISPLAY; the test pattern without a display. A picture
// that cannot be captured is drawn from the pattern (reported once).
std::unique_ptr<PictureSource> OpenPictureSource();

} // namespace VexoSim
