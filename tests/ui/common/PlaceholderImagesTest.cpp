// The pictures of the QML controls, compiled into the user-interface library.
#include "ui/common/QmlResources.h"

#include <gtest/gtest.h>

#include <QImage>

#include <vector>

namespace {

// Loads a picture by its file name under ":/img/". A name that isn't in the resources gives a null
// QImage rather than an error, so a caller has to check isNull() to tell a missing picture from a
// wrong one.
QImage Picture(const char* name)
{
    // Called before every load, so each test also works when it is run alone or in another order:
    // a ":/img/" path resolves only once its resources are registered.
    UI_Common::InitQmlResources();
    return QImage(QStringLiteral(":/img/") + QLatin1String(name));
}

// Gives 0 for a fully transparent pixel up to 255 for an opaque one. The point must lie inside the
// image, so the largest x and y are one less than the width and height.
int Alpha(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

TEST(PlaceholderImagesTest, EveryPictureLoadsWithItsSize)
{
    const struct {
        const char* name;
        QSize size;
        // An entry that names only a file and a size keeps this default; the two JPEG backgrounds
        // override it with false.
        bool alpha = true; // JPEG pictures have none
    } cases[] = {
        {"logo.png", {96, 40}},
        {"minimize-icon.png", {32, 32}},
        {"maximize-icon.png", {32, 32}},
        {"restore-icon.png", {32, 32}},
        {"exit-icon.png", {32, 32}},
        {"gaming-icon.png", {32, 32}},
        {"chevrondown-icon.png", {32, 32}},
        {"chevronleft-icon.png", {32, 32}},
        {"chevronright-icon.png", {32, 32}},
        {"info-icon.png", {32, 32}},
        {"check-icon.png", {32, 32}},
        {"discard-icon.png", {32, 32}},
        {"reset-icon.png", {32, 32}},
        {"home-icon.png", {32, 32}},
        {"menu-icon.png", {32, 32}},
        {"browse-icon.png", {32, 32}},
        {"shadow_bottom.png", {8, 4}},
        {"shadow_right.png", {6, 8}},
        {"gradient_grey.png", {500, 100}},
        {"gradient_grey_flipv.png", {500, 100}},
        {"gradient_red.png", {500, 100}},
        {"gradient_red_flipv.png", {500, 100}},
        {"gradient_silver.png", {817, 228}},
        {"gradient_brown_alt.png", {817, 228}},
        {"gradient_brown_alt_flipv.png", {817, 228}},
        {"gradient_brown.png", {954, 712}},
        {"divider_silver.png", {1, 123}},
        {"divider_brown.png", {1, 47}},
        {"checkbox-checked.png", {64, 64}},
        {"checkbox-uncheck.png", {64, 64}},
        {"radio-icon.png", {16, 16}},
        {"radio-selected-icon.png", {16, 16}},
        {"round_corner_mask.png", {21, 21}},
        {"round_corner_mask_bottom.png", {21, 21}},
        {"shadow.png", {49, 49}},
        {"shadow_square.png", {49, 49}},
        {"preferences-icon.png", {32, 32}},
        {"notification-icon.png", {32, 32}},
        {"warning-icon.png", {32, 32}},
        {"alert-icon.png", {32, 32}},
        {"search-icon.png", {32, 32}},
        {"goto-icon.png", {32, 32}},
        {"advance-icon.png", {32, 32}},
        {"display-icon.png", {32, 32}},
        {"wydex-icon.png", {32, 32}},
        {"video-icon.png", {32, 32}},
        {"system-icon.png", {32, 32}},
        {"clipboard-icon.png", {32, 32}},
        {"icon_kx.ico", {32, 32}},
        {"facebook-icon.png", {32, 32}},
        {"twitter-icon.png", {32, 32}},
        {"google-icon.png", {32, 32}},
        {"youtube-icon.png", {32, 32}},
        {"insta-icon.png", {32, 32}},
        {"pin-icon.png", {32, 32}},
        {"static_newsfeed_background.jpg", {1000, 480}, false},
        {"static_newsfeed_background_stelo.jpg", {1000, 480}, false},
        {"static_newsfeed_foreground_velar.png", {400, 300}},
        {"static_newsfeed_foreground_stelo.png", {400, 300}},
    };
    for (const auto& c : cases) {
        const QImage image = Picture(c.name);
        // A missing picture ends the whole test here, as its size and format would mean nothing.
        // The two checks after it let the loop go on to the remaining entries.
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), c.size) << c.name;
        // This looks at the pixel format, not at the pixels: a picture whose pixels are all opaque
        // still passes if its format has an alpha channel.
        EXPECT_EQ(image.hasAlphaChannel(), c.alpha) << c.name;
    }
}

TEST(PlaceholderImagesTest, GlyphsAreWhiteOnTransparent)
{
    for (const char* name : {"minimize-icon.png", "maximize-icon.png", "restore-icon.png", "exit-icon.png", "logo.png",
                             "search-icon.png"}) {
        const QImage image = Picture(name).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(Alpha(image, 0, 0), 0) << name;
        // One fully opaque white pixel is enough. The half-transparent pixels of a smoothed edge
        // don't match the exact comparison and so don't count.
        bool drawn = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgba(255, 255, 255, 255))
                    drawn = true;
        EXPECT_TRUE(drawn) << name;
    }
}

// The colour a list gives a picture: the shared controls' and the areas'.
TEST(PlaceholderImagesTest, PicturesKeepTheColourTheirListGives)
{
    const struct {
        const char* name;
        QColor colour; // the list's colour, which the picture's middle shows
        // The point must lie inside the picture. It is the exact centre except for
        // facebook-icon.png, which is 32 wide and is read at x = 6, left of its centre.
        int x, y;
    } cases[] = {
        {"gradient_red.png", QColor(0xc8, 0x28, 0x2c), 250, 50},
        {"static_newsfeed_background.jpg", QColor(0xa0, 0x20, 0x24), 500, 240},
        {"facebook-icon.png", QColor(0x3b, 0x59, 0x98), 6, 16},
        {"checkbox-checked.png", QColor(0xed, 0x35, 0x39), 32, 32},
    };
    for (const auto& c : cases) {
        const QColor seen = Picture(c.name).pixelColor(c.x, c.y);
        // Gradients lighten and darken it; the hue's order of channels stays.
        const auto order = [](const QColor& k) {
            // Compares the channels in pairs, so brightness doesn't matter. 0xc8, 0x28, 0x2c (200,
            // 40, 44) gives true, false, true; 0x3b, 0x59, 0x98 (59, 89, 152) gives false, false,
            // false.
            return std::vector<bool>{k.red() > k.green(), k.green() > k.blue(), k.red() > k.blue()};
        };
        EXPECT_EQ(order(seen), order(c.colour)) << c.name << " shows " << seen.name().toStdString();
        // Needed beside the order check: grey also gives three times false, so it would pass for
        // the blue of facebook-icon.png.
        EXPECT_FALSE(seen.red() == seen.green() && seen.green() == seen.blue()) << c.name << " is grey";
    }
}

// The masks are 21 pixels wide and high, so pixel 10 is the middle and the arcs of radius 10 are
// centred there. The point (5, 16) is 5 and 6 pixels away from it, about 7.8, and so inside; the
// corner (0, 20) is about 14.1 away and outside.
TEST(PlaceholderImagesTest, MasksAreRoundedByTenPixels)
{
    const QImage round = Picture("round_corner_mask.png");
    const QImage bottom = Picture("round_corner_mask_bottom.png");
    for (const QImage& mask : {round, bottom}) {
        EXPECT_EQ(Alpha(mask, 10, 10), 255);
        EXPECT_EQ(Alpha(mask, 0, 20), 0);
        EXPECT_EQ(Alpha(mask, 20, 20), 0);
        EXPECT_EQ(Alpha(mask, 10, 20), 255); // the bottom edge between the corners
        EXPECT_EQ(Alpha(mask, 5, 16), 255);  // inside the arc
        EXPECT_EQ(qRed(mask.pixel(10, 10)), 0);
    }
    EXPECT_EQ(Alpha(round, 0, 0), 0);
    EXPECT_EQ(Alpha(round, 20, 0), 0);
    // Square at the top: the upper corners are fully opaque.
    EXPECT_EQ(Alpha(bottom, 0, 0), 255);
    EXPECT_EQ(Alpha(bottom, 20, 0), 255);
    // A rounded corner would leave this point out too, being 10 and 5 pixels from the middle,
    // about 11.2. It shows that the side is straight and not just the corner pixel filled.
    EXPECT_EQ(Alpha(bottom, 0, 5), 255);
}

TEST(PlaceholderImagesTest, ShadowsRingTheirShapeAndFallDownwards)
{
    for (const char* name : {"shadow.png", "shadow_square.png"}) {
        const QImage shadow = Picture(name);
        // Transparent in the middle (the stretched part under the panel) and at the edge.
        EXPECT_EQ(Alpha(shadow, 24, 24), 0) << name;
        // Four pixels off the centre both ways, so the hole is more than a single clear pixel.
        EXPECT_EQ(Alpha(shadow, 20, 20), 0) << name;
        EXPECT_EQ(Alpha(shadow, 24, 0), 0) << name;
        EXPECT_EQ(Alpha(shadow, 24, 48), 0) << name;
        EXPECT_EQ(Alpha(shadow, 0, 24), 0) << name;
        // Just outside the shape it is dark, darker below than above and on the sides.
        const int above = Alpha(shadow, 24, 12);
        // Rows 12 and 36 are both 12 pixels from the centre at 24, as is column 12 for the side.
        // An even shadow would give three equal values; one shifted downwards gives above < side <
        // below.
        const int below = Alpha(shadow, 24, 36);
        const int side = Alpha(shadow, 12, 24);
        EXPECT_GT(above, 0) << name;
        EXPECT_GT(below, above) << name;
        EXPECT_GT(side, above) << name;
        EXPECT_GT(below, side) << name;
        EXPECT_EQ(qRed(shadow.pixel(24, 36)), 0) << name;
        // Fading outwards.
        EXPECT_GT(below, Alpha(shadow, 24, 44)) << name;
    }
    // The rounded ring follows the corner's arc, into the corner the panel leaves
    // out; the square one keeps close to its corner.
    EXPECT_GT(Alpha(Picture("shadow.png"), 15, 15), 0);
    // The point is 9 pixels from the centre both ways: still under a square panel, but already in
    // the corner that a rounded one leaves free.
    EXPECT_EQ(Alpha(Picture("shadow_square.png"), 15, 15), 0);
    EXPECT_GT(Alpha(Picture("shadow_square.png"), 12, 12), Alpha(Picture("shadow.png"), 12, 12));
}

TEST(PlaceholderImagesTest, EdgeShadowAndGradientsRunDownwards)
{
    const QImage strip = Picture("shadow_bottom.png");
    EXPECT_GT(Alpha(strip, 4, 0), Alpha(strip, 4, 3));
    const QImage grey = Picture("gradient_grey.png");
    const QImage flipped = Picture("gradient_grey_flipv.png");
    // The pictures are 100 pixels high, so row 0 of one must match row 99 of the other exactly.
    // Together with the last check, this makes the flipped one darker at its top.
    EXPECT_EQ(grey.pixel(250, 0), flipped.pixel(250, 99));
    EXPECT_EQ(grey.pixel(250, 99), flipped.pixel(250, 0));
    EXPECT_GT(qGray(grey.pixel(250, 0)), qGray(grey.pixel(250, 99)));
}

} // namespace
