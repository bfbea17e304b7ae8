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

// Where the desktop a frame shows lies in it: the largest rectangle of the
// desktop's proportions (viewWidth x viewHeight) on the frame's samples
// (sampleWidth:sampleHeight, 0 for square), centred, on even lines and
// columns; the whole frame when the desktop's size is not known or its
// shape is the frame's.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Placement PlaceView(int frameWidth, int frameHeight, std::uint32_t sampleWidth, std::uint32_t sampleHeight,
                    std::uint32_t viewWidth, std::uint32_t viewHeight);
// Draws picture number n into that rectangle of the frame, black bars
// around it.
void FillPlaced(PictureSource& source, AVFrame& frame, std::uint64_t number, const Placement& placement);

std::unique_ptr<PictureSource> OpenTestPattern();
// The X screen of $DISPLAY; the test pattern without a display. A picture
// that cannot be captured is drawn from the pattern (reported once).
std::unique_ptr<PictureSource> OpenPictureSource();

} // namespace VexoSim
