/*
 * Draws the pictures to be encoded, as YUV 4:2:0 frames, from the X screen or from a numbered test
 * pattern. OpenPictureSource picks the source once, by the DISPLAY variable, and a ScreenCapture
 * still falls back to its own pattern for each frame it can't capture. PlaceView computes the
 * rectangle that keeps the desktop's shape within the frame, and FillPlaced blackens the frame and
 * lets the source draw into that rectangle. Sources write only through the frame's planes, line
 * sizes, width and height, which is what lets a part of a frame pass for a whole one.
 */
#include "standins/vexo/VexoPicture.h"

#include "platform/Diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// After FFmpeg's headers: Xlib defines names such as Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace VexoSim {

namespace {

// Digits 0-9 in a 3x5 grid, row by row from the top, the leftmost column in
// the highest of each row's three bits.
constexpr std::uint16_t kDigits[10] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111,
};

// Eight vertical bars of colour (U, V).
constexpr std::uint8_t kBars[8][2] = {{128, 128}, {16, 146}, {166, 16}, {54, 34},
                                      {202, 222}, {90, 240}, {240, 110}, {128, 128}};

// Black and white of limited-range video luma; the test pattern's ramp stays within them.
constexpr std::uint8_t kBlack = 16;
constexpr std::uint8_t kWhite = 235;

// Changes luma only and clips to the frame, so callers may pass rectangles that reach over its
// edges.
void FillRect(AVFrame& frame, int x, int y, int width, int height, std::uint8_t luma)
{
    const int left = std::max(x, 0);
    const int right = std::min(x + width, frame.width);
    const int bottom = std::min(y + height, frame.height);
    for (int row = std::max(y, 0); left < right && row < bottom; ++row) {
        std::uint8_t* line = frame.data[0] + row * frame.linesize[0];
        std::fill(line + left, line + right, luma);
    }
}

// The number in white on a black box at the top left, as large as the
// picture allows.
void DrawNumber(AVFrame& frame, std::uint64_t number)
{
    const std::string text = std::to_string(number);
    // A height of 1080 gives 30: digits 90 wide and 150 high in a box 210 high. Pictures below 36
    // lines still get 1.
    const int scale = std::max(1, frame.height / 36);
    // Three columns of the digit and one of space.
    const int advance = 4 * scale;
    FillRect(frame, 0, 0, scale + advance * static_cast<int>(text.size()), 7 * scale, kBlack);
    for (size_t i = 0; i < text.size(); ++i) {
        // Bit 14 is the top left cell and bit 0 the bottom right one. For the digit 1 the top row
        // is 010, so only bit 13, its middle column, is drawn.
        const std::uint16_t glyph = kDigits[text[i] - '0'];
        const int left = scale + advance * static_cast<int>(i);
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (glyph >> (14 - (row * 3 + column)) & 1)
                    FillRect(frame, left + column * scale, scale + row * scale, scale, scale, kWhite);
    }
}

// Keeps no state: the picture depends only on the number and the frame's size.
class TestPattern : public PictureSource {
public:
    // A diagonal ramp of grey moving right by 4 pixels a frame over
    // eight bars of colour, and the frame number.
    void Fill(AVFrame& frame, std::uint64_t number) override
    {
        // The modulo keeps the product small for any frame number. The ramp itself repeats every
        // 55 frames, as 55 * 4 = 220.
        const int shift = static_cast<int>(number % 220) * 4;
        for (int y = 0; y < frame.height; ++y) {
            std::uint8_t* row = frame.data[0] + y * frame.linesize[0];
            for (int x = 0; x < frame.width; ++x)
                row[x] = static_cast<std::uint8_t>(kBlack + (x + y + 220 * 4 - shift) % 220);
        }
        // Rounded up, so an odd last column or row has its chroma too.
        const int chromaWidth = (frame.width + 1) / 2;
        for (int y = 0; y < (frame.height + 1) / 2; ++y)
            for (int x = 0; x < chromaWidth; ++x) {
                // With 960 chroma columns each bar is 120 wide; x stays below chromaWidth, so the
                // index ends at 7.
                const auto& bar = kBars[x * 8 / chromaWidth];
                frame.data[1][y * frame.linesize[1] + x] = bar[0];
                frame.data[2][y * frame.linesize[2] + x] = bar[1];
            }
        // Last, since it draws over the ramp.
        DrawNumber(frame, number);
    }
};

// Xlib ends the process on a protocol error unless a handler says otherwise:
// requests are made under a handler that only records the error.
std::mutex g_xErrorMutex;
// Guarded by g_xErrorMutex; Capture clears it before its requests and reads it after them.
bool g_xError = false;

// Xlib ignores the returned value.
int RecordXError(Display*, XErrorEvent*)
{
    g_xError = true;
    return 0;
}

// Owns the display connection and closes it at the end.
class ScreenCapture : public PictureSource {
public:
    explicit ScreenCapture(Display* display) : display_(display) {}
    ~ScreenCapture() override
    {
        sws_freeContext(scaler_);
        XCloseDisplay(display_);
    }

    void Fill(AVFrame& frame, std::uint64_t number) override
    {
        XImage* image = Capture();
        const AVPixelFormat format = image ? PixelFormatOf(*image) : AV_PIX_FMT_NONE;
        if (format == AV_PIX_FMT_NONE) {
            // Told once per source, not once per frame; capturing is still tried again for every
            // frame.
            if (!reported_)
                Platform::ReportProblem("vexo64: the X screen cannot be captured; the test pattern stands in");
            reported_ = true;
            // An image that was captured but has an unsupported format ends here as well.
            if (image)
                XDestroyImage(image);
            pattern_.Fill(frame, number);
            return;
        }
        // Returns the same scaler while sizes and format stay the same and replaces it otherwise,
        // so the desktop's resolution may change between frames.
        scaler_ = sws_getCachedContext(scaler_, image->width, image->height, format, frame.width, frame.height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(image->data)};
        const int stride[1] = {image->bytes_per_line};
        if (scaler_)
            sws_scale(scaler_, source, stride, 0, image->height, frame.data, frame.linesize);
        XDestroyImage(image);
    }

private:
    // The root window's picture; null when X refused.
    XImage* Capture()
    {
        // The error handler belongs to the whole process, so the lock is held from installing it
        // until the flag has been read.
        std::lock_guard lock(g_xErrorMutex);
        g_xError = false;
        auto* previous = XSetErrorHandler(RecordXError);
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes{};
        XImage* image = nullptr;
        if (XGetWindowAttributes(display_, root, &attributes))
            image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        // Waits until the server has answered everything, so that late errors still reach
        // RecordXError and not the handler restored next.
        XSync(display_, False);
        XSetErrorHandler(previous);
        if (g_xError && image) {
            XDestroyImage(image);
            image = nullptr;
        }
        return image;
    }

    // True colour of 32 bits a pixel, in either byte order of its channels.
    static AVPixelFormat PixelFormatOf(const XImage& image)
    {
        // The masks describe a 32-bit value, lowest byte first in memory: red at 0xFF0000 is the
        // third byte, which makes the order blue, green, red, unused.
        if (image.bits_per_pixel != 32 || image.byte_order != LSBFirst)
            return AV_PIX_FMT_NONE;
        if (image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 && image.blue_mask == 0xFF)
            return AV_PIX_FMT_BGR0;
        if (image.red_mask == 0xFF && image.green_mask == 0xFF00 && image.blue_mask == 0xFF0000)
            return AV_PIX_FMT_RGB0;
        return AV_PIX_FMT_NONE;
    }

    Display* display_;
    SwsContext* scaler_ = nullptr;
    TestPattern pattern_;
    bool reported_ = false;
};

} // namespace

// A 1920x1080 frame of square samples showing a 1024x768 view is too wide (1.78 against 1.33): the
// width becomes 1440 and x 240. A frame too narrow for the view keeps its width and loses height
// instead. Without a view size the whole frame is used.
Placement PlaceView(int frameWidth, int frameHeight, std::uint32_t sampleWidth, std::uint32_t sampleHeight,
                    std::uint32_t viewWidth, std::uint32_t viewHeight)
{
    const Placement whole{0, 0, frameWidth, frameHeight};
    if (!viewWidth || !viewHeight || frameWidth <= 0 || frameHeight <= 0)
        return whole;
    const double sample = sampleWidth && sampleHeight ? static_cast<double>(sampleWidth) / sampleHeight : 1.0;
    const double view = static_cast<double>(viewWidth) / viewHeight;
    // The shape as displayed: 720x480 with 32:27 samples counts as 1.78, not 1.5.
    const double frame = frameWidth * sample / frameHeight;
    // Even sizes, because a chroma sample covers two pixels each way.
    const auto even = [](double value, int most) {
        return std::clamp(static_cast<int>(std::lround(value / 2)) * 2, 2, most);
    };
    Placement placed = whole;
    if (frame > view)
        placed.width = even(frameHeight * view / sample, frameWidth);
    else
        placed.height = even(frameWidth * sample / view, frameHeight);
    // Half the margin, rounded down to an even number: a margin of 6 puts 2 on the left and 4 on
    // the right.
    placed.x = (frameWidth - placed.width) / 4 * 2;
    placed.y = (frameHeight - placed.height) / 4 * 2;
    return placed;
}

void FillPlaced(PictureSource& source, AVFrame& frame, std::uint64_t number, const Placement& placement)
{
    if (placement.width == frame.width && placement.height == frame.height) {
        source.Fill(frame, number);
        return;
    }
    // Done for every frame, as the buffer may still hold an earlier picture. Chroma 128 is
    // neutral, so the borders are truly black.
    FillRect(frame, 0, 0, frame.width, frame.height, kBlack);
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < (frame.height + 1) / 2; ++y)
            std::fill_n(frame.data[plane] + y * frame.linesize[plane], (frame.width + 1) / 2, std::uint8_t{128});
    // The rectangle as a frame of its own over the same planes.
    AVFrame inner = frame;
    // The line sizes stay those of the full frame, so each row of the rectangle steps over the
    // borders. The copy shares the frame's buffers without references of its own and must not be
    // unreferenced.
    inner.width = placement.width;
    inner.height = placement.height;
    inner.data[0] = frame.data[0] + placement.y * frame.linesize[0] + placement.x;
    // Chroma has half the offset, which is exact only because PlaceView gives even positions: x
    // 240 becomes 120.
    for (int plane = 1; plane <= 2; ++plane)
        inner.data[plane] = frame.data[plane] + placement.y / 2 * frame.linesize[plane] + placement.x / 2;
    source.Fill(inner, number);
}

std::unique_ptr<PictureSource> OpenTestPattern()
{
    return std::make_unique<TestPattern>();
}

// Never returns null. An unset or empty DISPLAY selects the pattern silently, while a display that
// can't be opened is reported.
std::unique_ptr<PictureSource> OpenPictureSource()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return OpenTestPattern();
    Display* display = XOpenDisplay(name);
    if (!display) {
        Platform::ReportProblem(std::string("vexo64: cannot open the X display ") + name +
                                "; the test pattern stands in");
        return OpenTestPattern();
    }
    // The source takes over the display and closes it in its destructor.
    return std::make_unique<ScreenCapture>(display);
}

} // namespace VexoSim
