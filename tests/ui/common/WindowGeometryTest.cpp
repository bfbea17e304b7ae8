#include "ui/common/WindowGeometry.h"

#include <gtest/gtest.h>

namespace {

using namespace UI_Common;

// A window at (100, 50), 400 x 300: right 500, bottom 350. Caption along the
// top 40 pixels, buttons at its right end, a logo at its left.
struct HitCase {
    const char* what;
    QPoint point;
    int expected;
};

TEST(WindowGeometryTest, HitTestAnswersBordersCornersCaptionAndClient)
{
    const QRectF caption(0, 0, 400, 40);
    const QRectF buttons(300, 0, 100, 40);
    const QRectF logo(10, 5, 30, 30);
    const HitCase cases[] = {
        {"3 inside the left edge, 2 above the bottom", {103, 348}, HitCode::BottomLeft},
        {"bottom-right corner pixel", {499, 349}, HitCode::BottomRight},
        {"top-left corner", {100, 50}, HitCode::TopLeft},
        {"top-right corner", {496, 54}, HitCode::TopRight},
        {"left border", {104, 200}, HitCode::Left},
        {"just right of the left border", {105, 200}, HitCode::Client},
        {"right border", {495, 200}, HitCode::Right},
        {"bottom border", {300, 345}, HitCode::Bottom},
        {"top border inside the caption", {200, 52}, HitCode::Top},
        {"caption", {200, 70}, HitCode::Caption},
        {"caption's lower edge is included", {200, 90}, HitCode::Caption},
        {"below the caption", {200, 91}, HitCode::Client},
        {"caption button inside the caption", {420, 70}, HitCode::Client},
        {"logo inside the caption", {120, 70}, HitCode::Client},
        {"outside the window to the right", {500, 200}, HitCode::Client},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HitTestWindow(c.point, 100, 50, 500, 350, caption, buttons, logo), c.expected) << c.what;
}

TEST(WindowGeometryTest, HitTestWithoutCaptionIsClientAwayFromTheBorders)
{
    EXPECT_EQ(HitTestWindow({250, 200}, 100, 50, 500, 350, QRectF(), QRectF(), QRectF()), HitCode::Client);
    EXPECT_EQ(HitTestWindow({101, 200}, 100, 50, 500, 350, QRectF(), QRectF(), QRectF()), HitCode::Left);
}

struct PlacementCase {
    int position;
    QRect expected;
};

TEST(WindowGeometryTest, FirstPlacementSharesTheFreeSpaceByPosition)
{
    // A work area below a 40-pixel top taskbar; free space 1520 x 740.
    const QRect work(0, 40, 1920, 1040);
    const PlacementCase cases[] = {
        {0, {760, 114, 400, 300}},   // Top
        {1, {152, 114, 400, 300}},   // TopLeft
        {2, {1368, 114, 400, 300}},  // TopRight
        {3, {152, 410, 400, 300}},   // Left
        {4, {1368, 410, 400, 300}},  // Right
        {5, {760, 410, 400, 300}},   // Center
        {6, {760, 706, 400, 300}},   // Bottom
        {7, {152, 706, 400, 300}},   // BottomLeft
        {8, {1368, 706, 400, 300}},  // BottomRight
        {42, {760, 410, 400, 300}},  // unknown: centred
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstPlacement(work, QSize(400, 300), 1.0, c.position), c.expected) << c.position;
}

TEST(WindowGeometryTest, FirstPlacementScalesTheSizeByDpiAndTruncates)
{
    const QRect work(100, 0, 1920, 1080);
    // 333 x 201 at 1.5: 499.5 x 301.5 -> 499 x 301.
    const QRect placed = FirstPlacement(work, QSize(333, 201), 1.5, 5);
    EXPECT_EQ(placed.size(), QSize(499, 301));
    EXPECT_EQ(placed.topLeft(), QPoint(100 + (1920 - 499) / 2, (1080 - 301) / 2));
    // Larger than the work area: placed before its start, as computed.
    EXPECT_EQ(FirstPlacement(QRect(0, 0, 800, 600), QSize(1000, 700), 1.0, 5).topLeft(), QPoint(-100, -50));
}

TEST(WindowGeometryTest, ADpiChangeScalesTheSizeAndKeepsTheCorner)
{
    const struct {
        QRect before;
        int oldDpi;
        int newDpi;
        QSize after;
    } cases[] = {
        {{10, 20, 400, 300}, 96, 144, {600, 450}},
        {{10, 20, 600, 450}, 144, 96, {400, 300}},
        // Rounded to the nearest pixel, so that going back gives the size again.
        {{-30, 5, 401, 301}, 96, 120, {501, 376}},
        {{-30, 5, 501, 376}, 120, 96, {401, 301}},
        {{0, 0, 333, 201}, 96, 96, {333, 201}},
        // No DPI to scale by: unchanged.
        {{0, 0, 333, 201}, 0, 144, {333, 201}},
        {{0, 0, 333, 201}, 96, -1, {333, 201}},
    };
    for (const auto& c : cases) {
        const QRect after = ScaledForDpi(c.before, c.oldDpi, c.newDpi);
        EXPECT_EQ(after.size(), c.after) << c.oldDpi << " -> " << c.newDpi;
        EXPECT_EQ(after.topLeft(), c.before.topLeft()) << c.oldDpi << " -> " << c.newDpi;
    }
}

} // namespace
