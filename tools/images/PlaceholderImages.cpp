// Writes the pictures of the QML controls ("qrc:/img/<name>") as neutral
// placeholders drawn here, and the resource file that lists them:
//
//   kximagegen OUTDIR
//
// Run at build time; the resource file is compiled into the user-interface
// library. A picture is one line of the table below: its name, its size in
// pixels and the kind of drawing.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Selects the drawing of a picture. Draw handles the shadows, gradients, masks and controls itself
// and hands all other kinds to DrawGlyph, so a new glyph needs a case there or its picture stays
// transparent.
enum class Kind {
    WordMark,      // the product logo: a word mark in white
    MinimizeGlyph, // white glyphs on transparent
    MaximizeGlyph,
    RestoreGlyph,
    CloseGlyph,
    GamepadGlyph,
    ChevronDownGlyph,
    ChevronLeftGlyph,
    ChevronRightGlyph,
    InfoGlyph,
    CheckGlyph,
    DiscardGlyph,
    ResetGlyph,
    HomeGlyph,
    GearGlyph,
    BellGlyph,
    WarningGlyph,
    GotoGlyph,
    GaugeGlyph,
    MonitorGlyph,
    TwoMonitorsGlyph,
    PlayGlyph,
    ChipGlyph,
    GlobeGlyph,
    AppsGlyph,
    MagnifierGlyph,
    MenuGlyph,
    FolderGlyph,
    SocialBadge, // a rounded square of the colour with a white ring
    EdgeShadow,      // dark at the top, transparent at the bottom
    SideShadow,      // dark at the left, transparent at the right
    Gradient,        // the colour lighter at the top, darker at the bottom
    GradientFlipped, // the same upside down
    Divider,         // a line of the colour, fading out at both ends
    CheckboxChecked,
    CheckboxUnchecked,
    Radio,
    RadioSelected,
    CornerMask,       // opaque square, the four corners rounded by 10 px
    CornerMaskBottom, // only the two bottom corners rounded
    RoundShadow,      // nine-patch shadow ring around a rounded rectangle
    SquareShadow,     // the same around a square one
};

// One picture to be made. An entry without a colour is drawn in white, and the drawings that use
// fixed colours ignore this one.
struct Placeholder {
    const char* name;
    QSize size;
    Kind kind;
    QColor colour = Qt::white;
};

// Both main and WriteResourceFile walk this table, so a new line is enough to draw a picture and
// list it. The names go unescaped into the resource file, so they must not contain characters that
// XML reserves, and the ending must be an image format Qt can write.
const Placeholder kPlaceholders[] = {
    {"logo.png", {96, 40}, Kind::WordMark},
    {"minimize-icon.png", {32, 32}, Kind::MinimizeGlyph},
    {"maximize-icon.png", {32, 32}, Kind::MaximizeGlyph},
    {"restore-icon.png", {32, 32}, Kind::RestoreGlyph},
    {"exit-icon.png", {32, 32}, Kind::CloseGlyph},
    {"gaming-icon.png", {32, 32}, Kind::GamepadGlyph},
    {"application-icon.png", {32, 32}, Kind::AppsGlyph},
    {"global.png", {64, 64}, Kind::GlobeGlyph},
    {"menu-icon.png", {32, 32}, Kind::MenuGlyph},
    {"browse-icon.png", {32, 32}, Kind::FolderGlyph},
    {"chevrondown-icon.png", {32, 32}, Kind::ChevronDownGlyph},
    {"chevronleft-icon.png", {32, 32}, Kind::ChevronLeftGlyph},
    {"chevronright-icon.png", {32, 32}, Kind::ChevronRightGlyph},
    {"info-icon.png", {32, 32}, Kind::InfoGlyph},
    {"check-icon.png", {32, 32}, Kind::CheckGlyph},
    {"discard-icon.png", {32, 32}, Kind::DiscardGlyph},
    {"reset-icon.png", {32, 32}, Kind::ResetGlyph},
    {"home-icon.png", {32, 32}, Kind::HomeGlyph},
    {"preferences-icon.png", {32, 32}, Kind::GearGlyph},
    {"notification-icon.png", {32, 32}, Kind::BellGlyph},
    {"warning-icon.png", {32, 32}, Kind::WarningGlyph, QColor(0xff, 0xc8, 0x3c)},
    {"alert-icon.png", {32, 32}, Kind::WarningGlyph},
    {"search-icon.png", {32, 32}, Kind::MagnifierGlyph},
    {"goto-icon.png", {32, 32}, Kind::GotoGlyph},
    {"advance-icon.png", {32, 32}, Kind::GaugeGlyph},
    {"display-icon.png", {32, 32}, Kind::MonitorGlyph},
    {"monitor-icon.png", {32, 32}, Kind::MonitorGlyph},
    {"monitor-icon-32.png", {32, 32}, Kind::MonitorGlyph},
    {"identify-icon.png", {32, 32}, Kind::InfoGlyph},
    {"wydex-icon.png", {32, 32}, Kind::TwoMonitorsGlyph},
    {"plus2-icon.png", {32, 32}, Kind::AppsGlyph},
    {"arrange-icon.png", {32, 32}, Kind::TwoMonitorsGlyph},
    {"video-icon.png", {32, 32}, Kind::PlayGlyph},
    {"demo-icon.png", {32, 32}, Kind::PlayGlyph},
    {"system-icon.png", {32, 32}, Kind::ChipGlyph},
    {"clipboard-icon.png", {32, 32}, Kind::AppsGlyph},
    {"icon_kx.ico", {32, 32}, Kind::WordMark, QColor(0xed, 0x35, 0x39)},
    {"facebook-icon.png", {32, 32}, Kind::SocialBadge, QColor(0x3b, 0x59, 0x98)},
    {"twitter-icon.png", {32, 32}, Kind::SocialBadge, QColor(0x1d, 0xa1, 0xf2)},
    {"google-icon.png", {32, 32}, Kind::SocialBadge, QColor(0xdb, 0x44, 0x37)},
    {"youtube-icon.png", {32, 32}, Kind::SocialBadge, QColor(0xff, 0x00, 0x00)},
    {"insta-icon.png", {32, 32}, Kind::SocialBadge, QColor(0x83, 0x3a, 0xb4)},
    {"pin-icon.png", {32, 32}, Kind::SocialBadge, QColor(0xbd, 0x08, 0x1c)},
    {"static_newsfeed_background.jpg", {1000, 480}, Kind::Gradient, QColor(0xa0, 0x20, 0x24)},
    {"static_newsfeed_background_stelo.jpg", {1000, 480}, Kind::Gradient, QColor(0x30, 0x50, 0x80)},
    {"static_newsfeed_foreground_velar.png", {400, 300}, Kind::WordMark},
    {"static_newsfeed_foreground_stelo.png", {400, 300}, Kind::WordMark, QColor(0xc8, 0xcc, 0xd0)},
    {"shadow_bottom.png", {8, 4}, Kind::EdgeShadow},
    {"shadow_right.png", {6, 8}, Kind::SideShadow},
    {"gradient_grey.png", {500, 100}, Kind::Gradient, QColor(0x58, 0x5a, 0x5e)},
    {"gradient_grey_flipv.png", {500, 100}, Kind::GradientFlipped, QColor(0x58, 0x5a, 0x5e)},
    {"gradient_red.png", {500, 100}, Kind::Gradient, QColor(0xc8, 0x28, 0x2c)},
    {"gradient_red_flipv.png", {500, 100}, Kind::GradientFlipped, QColor(0xc8, 0x28, 0x2c)},
    {"gradient_silver.png", {817, 228}, Kind::Gradient, QColor(0xc8, 0xcc, 0xd0)},
    {"gradient_brown_alt.png", {817, 228}, Kind::Gradient, QColor(0x7a, 0x5a, 0x40)},
    {"gradient_brown_alt_flipv.png", {817, 228}, Kind::GradientFlipped, QColor(0x7a, 0x5a, 0x40)},
    {"gradient_brown.png", {954, 712}, Kind::Gradient, QColor(0x6a, 0x4c, 0x34)},
    {"divider_silver.png", {1, 123}, Kind::Divider, QColor(0xc8, 0xcc, 0xd0)},
    {"divider_brown.png", {1, 47}, Kind::Divider, QColor(0x7a, 0x5a, 0x40)},
    {"checkbox-checked.png", {64, 64}, Kind::CheckboxChecked, QColor(0xed, 0x35, 0x39)},
    {"checkbox-uncheck.png", {64, 64}, Kind::CheckboxUnchecked},
    {"radio-icon.png", {16, 16}, Kind::Radio},
    {"radio-selected-icon.png", {16, 16}, Kind::RadioSelected},
    {"round_corner_mask.png", {21, 21}, Kind::CornerMask, Qt::black},
    {"round_corner_mask_bottom.png", {21, 21}, Kind::CornerMaskBottom, Qt::black},
    {"shadow.png", {49, 49}, Kind::RoundShadow, Qt::black},
    {"shadow_square.png", {49, 49}, Kind::SquareShadow, Qt::black},
};

// The rounding of the masks and of the rounded shadow.
constexpr qreal kCornerRadius = 10;
// How far the shadow reaches outside its shape, and its darkest alpha.
constexpr qreal kShadowReach = 14;
// DrawShadow multiplies this by two factors that do not exceed 1, so no pixel of a shadow is more
// opaque than 0.6.
constexpr qreal kShadowAlpha = 0.6;

// A pen for the glyphs: a stroke of a tenth of the picture.
QPen GlyphPen(const QImage& image, const QColor& colour)
{
    // For a 32 px picture the stroke is 3.2 px wide. Square caps lengthen both ends of a line by
    // half of that, and they make a single drawPoint a visible square dot, which the info and
    // warning glyphs rely on.
    return QPen(colour, image.width() / 10.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// The letters are sized from the height alone and then centred in the width. For 96 x 40 that
// gives h 24, w 16.8 and gap 8.4, together 42 wide, so the first letter starts at 27 and the
// second ends at 69, leaving 27 on each side.
void DrawWordMark(QPainter& p, const QImage& image, const QColor& colour)
{
    // "KX" in strokes, centred, no font involved.
    const qreal h = image.height() * 0.6;
    const qreal top = (image.height() - h) / 2;
    const qreal w = h * 0.7;
    const qreal gap = h * 0.35;
    const qreal left = (image.width() - 2 * w - gap) / 2;
    QPainterPath path;
    // The first letter is a stem and one bent line that touches the stem at half height; the
    // moveTo between them lifts the pen.
    path.moveTo(left, top);
    path.lineTo(left, top + h);
    path.moveTo(left + w, top);
    path.lineTo(left, top + h / 2);
    path.lineTo(left + w, top + h);
    // The second letter starts one letter width and one gap further right and consists of two
    // crossing diagonals.
    const qreal x = left + w + gap;
    path.moveTo(x, top);
    path.lineTo(x + w, top + h);
    path.moveTo(x + w, top);
    path.lineTo(x, top + h);
    // The stroke is a sixth of the letter height, 4 px for the 40 px logo. Flat caps let the stems
    // end exactly at the top and bottom computed above.
    p.setPen(QPen(colour, h / 6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(path);
}

// Draws a glyph in fractions of the picture's width, so one set of numbers fits any size. The
// width is used for both axes, which means the picture should be square: in 32 px, 0.25 is pixel 8
// across and down. The painter arrives without a brush, so shapes are outlines unless a case sets
// one.
void DrawGlyph(QPainter& p, const QImage& image, Kind kind, const QColor& colour)
{
    const qreal s = image.width();
    p.setPen(GlyphPen(image, colour));
    switch (kind) {
    case Kind::MinimizeGlyph: p.drawLine(QPointF(s * 0.25, s * 0.7), QPointF(s * 0.75, s * 0.7)); break;
    case Kind::MaximizeGlyph: p.drawRect(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5)); break;
    // The rectangle is the window in front. The open line traces just the part of the rear window
    // that sticks out, from the front one's top edge at 0.38 round to its right edge at 0.62, so
    // no line crosses the front window.
    case Kind::RestoreGlyph:
        p.drawRect(QRectF(s * 0.2, s * 0.38, s * 0.42, s * 0.42));
        p.drawPolyline(QPolygonF({{s * 0.38, s * 0.38}, {s * 0.38, s * 0.2}, {s * 0.8, s * 0.2}, {s * 0.8, s * 0.62},
                                  {s * 0.62, s * 0.62}}));
        break;
    case Kind::CloseGlyph:
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        break;
    // The two short lines cross at (0.36, 0.5) and form the direction pad. The pen is then
    // switched off and a brush set, so the button on the right becomes a filled dot; this changes
    // the painter for good and therefore comes last.
    case Kind::GamepadGlyph:
        p.drawRoundedRect(QRectF(s * 0.15, s * 0.3, s * 0.7, s * 0.4), s * 0.15, s * 0.15);
        p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.42, s * 0.5));
        p.drawLine(QPointF(s * 0.36, s * 0.44), QPointF(s * 0.36, s * 0.56));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(s * 0.64, s * 0.5), s * 0.05, s * 0.05);
        break;
    case Kind::ChevronDownGlyph:
        p.drawPolyline(QPolygonF({{s * 0.25, s * 0.38}, {s * 0.5, s * 0.63}, {s * 0.75, s * 0.38}}));
        break;
    case Kind::ChevronLeftGlyph:
        p.drawPolyline(QPolygonF({{s * 0.62, s * 0.25}, {s * 0.37, s * 0.5}, {s * 0.62, s * 0.75}}));
        break;
    case Kind::ChevronRightGlyph:
        p.drawPolyline(QPolygonF({{s * 0.38, s * 0.25}, {s * 0.63, s * 0.5}, {s * 0.38, s * 0.75}}));
        break;
    // The dot is a single point drawn with the square-capped pen, so it is as large as the stroke
    // is wide.
    case Kind::InfoGlyph:
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.35, s * 0.35);
        p.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.68));
        p.drawPoint(QPointF(s * 0.5, s * 0.33));
        break;
    case Kind::CheckGlyph:
        p.drawPolyline(QPolygonF({{s * 0.22, s * 0.52}, {s * 0.42, s * 0.72}, {s * 0.78, s * 0.3}}));
        break;
    // From bottom to top these are the bin, its wider lid and the handle.
    case Kind::DiscardGlyph:
        p.drawRect(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.5));
        p.drawLine(QPointF(s * 0.22, s * 0.3), QPointF(s * 0.78, s * 0.3));
        p.drawLine(QPointF(s * 0.42, s * 0.2), QPointF(s * 0.58, s * 0.2));
        break;
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at the top and runs 270 degrees over the left and the bottom to the right, which
    // leaves the upper right quarter open. The arrow head sits at the start of the arc and points
    // into that gap.
    case Kind::ResetGlyph:
        p.drawArc(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56), 90 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({{s * 0.42, s * 0.14}, {s * 0.52, s * 0.22}, {s * 0.42, s * 0.3}}));
        break;
    // The roof is drawn first and the walls and floor as a line open at the top. The walls end at
    // 0.42, just beneath the slope of the roof.
    case Kind::HomeGlyph:
        p.drawPolyline(QPolygonF({{s * 0.18, s * 0.5}, {s * 0.5, s * 0.2}, {s * 0.82, s * 0.5}}));
        p.drawPolyline(QPolygonF({{s * 0.28, s * 0.42}, {s * 0.28, s * 0.8}, {s * 0.72, s * 0.8}, {s * 0.72, s * 0.42}}));
        break;
    // Eight teeth stand 45 degrees apart. They run from radius 0.26 to 0.38 and so stay clear of
    // the hub, whose radius is 0.18.
    case Kind::GearGlyph:
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.18, s * 0.18);
        for (int i = 0; i < 8; ++i) {
            const qreal angle = i * M_PI / 4;
            p.drawLine(QPointF(s * (0.5 + 0.26 * std::cos(angle)), s * (0.5 + 0.26 * std::sin(angle))),
                       QPointF(s * (0.5 + 0.38 * std::cos(angle)), s * (0.5 + 0.38 * std::sin(angle))));
        }
        break;
    // A polyline does not close by itself, so the last point repeats the first to draw the lower
    // rim. The short line below is the clapper.
    case Kind::BellGlyph:
        p.drawPolyline(QPolygonF({{s * 0.22, s * 0.7}, {s * 0.3, s * 0.58}, {s * 0.3, s * 0.4}, {s * 0.5, s * 0.2},
                                  {s * 0.7, s * 0.4}, {s * 0.7, s * 0.58}, {s * 0.78, s * 0.7}, {s * 0.22, s * 0.7}}));
        p.drawLine(QPointF(s * 0.44, s * 0.82), QPointF(s * 0.56, s * 0.82));
        break;
    // A polygon closes itself, so three corners are enough for the triangle. The line and the
    // point form the exclamation mark.
    case Kind::WarningGlyph:
        p.drawPolygon(QPolygonF({{s * 0.5, s * 0.14}, {s * 0.88, s * 0.84}, {s * 0.12, s * 0.84}}));
        p.drawLine(QPointF(s * 0.5, s * 0.4), QPointF(s * 0.5, s * 0.6));
        p.drawPoint(QPointF(s * 0.5, s * 0.72));
        break;
    // The box is left open at its upper right corner, and the arrow leaves through that opening.
    case Kind::GotoGlyph:
        p.drawPolyline(QPolygonF({{s * 0.5, s * 0.22}, {s * 0.22, s * 0.22}, {s * 0.22, s * 0.78}, {s * 0.78, s * 0.78},
                                  {s * 0.78, s * 0.5}}));
        p.drawLine(QPointF(s * 0.45, s * 0.55), QPointF(s * 0.8, s * 0.2));
        p.drawPolyline(QPolygonF({{s * 0.58, s * 0.2}, {s * 0.8, s * 0.2}, {s * 0.8, s * 0.42}}));
        break;
    case Kind::MonitorGlyph:
        p.drawRect(QRectF(s * 0.18, s * 0.22, s * 0.64, s * 0.42));
        p.drawLine(QPointF(s * 0.38, s * 0.8), QPointF(s * 0.62, s * 0.8));
        break;
    // Two equal screens with a gap of 0.08 between them, and one line as a common stand below.
    case Kind::TwoMonitorsGlyph:
        p.drawRect(QRectF(s * 0.1, s * 0.3, s * 0.36, s * 0.28));
        p.drawRect(QRectF(s * 0.54, s * 0.3, s * 0.36, s * 0.28));
        p.drawLine(QPointF(s * 0.28, s * 0.72), QPointF(s * 0.72, s * 0.72));
        break;
    case Kind::PlayGlyph:
        p.drawRect(QRectF(s * 0.16, s * 0.22, s * 0.68, s * 0.56));
        p.drawPolygon(QPolygonF({{s * 0.42, s * 0.36}, {s * 0.62, s * 0.5}, {s * 0.42, s * 0.64}}));
        break;
    // Each pass draws one pin above the body and one below it, at the same distance across.
    case Kind::ChipGlyph:
        p.drawRect(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
        for (qreal at : {0.4, 0.6}) {
            p.drawLine(QPointF(s * at, s * 0.14), QPointF(s * at, s * 0.3));
            p.drawLine(QPointF(s * at, s * 0.7), QPointF(s * at, s * 0.86));
        }
        break;
    // The second ellipse has the full height but a narrow width and reads as a meridian; the line
    // is the equator.
    case Kind::GlobeGlyph:
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.36, s * 0.36);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.16, s * 0.36);
        p.drawLine(QPointF(s * 0.14, s * 0.5), QPointF(s * 0.86, s * 0.5));
        break;
    // Two positions on each axis give four squares of 0.24, with 0.12 between them.
    case Kind::AppsGlyph:
        for (qreal x : {0.2, 0.56})
            for (qreal y : {0.2, 0.56})
                p.drawRect(QRectF(s * x, s * y, s * 0.24, s * 0.24));
        break;
    case Kind::MagnifierGlyph:
        p.drawEllipse(QPointF(s * 0.42, s * 0.42), s * 0.22, s * 0.22);
        p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.82, s * 0.82));
        break;
    case Kind::MenuGlyph:
        for (qreal y : {0.3, 0.5, 0.7})
            p.drawLine(QPointF(s * 0.22, s * y), QPointF(s * 0.78, s * y));
        break;
    // The step from 0.24 to 0.32 forms the folder's tab. The last point repeats the first to close
    // the outline.
    case Kind::FolderGlyph:
        p.drawPolyline(QPolygonF({{s * 0.18, s * 0.78}, {s * 0.18, s * 0.24}, {s * 0.4, s * 0.24}, {s * 0.46, s * 0.32},
                                  {s * 0.82, s * 0.32}, {s * 0.82, s * 0.78}, {s * 0.18, s * 0.78}}));
        break;
    // The arc covers the upper half of its square, from 0 to 180 degrees. The needle starts at
    // (0.5, 0.56), the centre of that square.
    case Kind::GaugeGlyph:
        p.drawArc(QRectF(s * 0.16, s * 0.22, s * 0.68, s * 0.68), 0, 180 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.56), QPointF(s * 0.7, s * 0.36));
        break;
    default: break;
    }
}

// Fills the rounded square without an outline, then swaps pen and brush so that the ring is an
// outline without a filling. The same badge serves all the social entries, which differ in colour
// alone.
void DrawSocialBadge(QPainter& p, const QImage& image, const QColor& colour)
{
    const qreal s = image.width();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), s * 0.18, s * 0.18);
    p.setBrush(Qt::NoBrush);
    p.setPen(GlyphPen(image, Qt::white));
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.18, s * 0.18);
}

// Runs from the left edge to the right one and fills the whole picture. Draw uses it for the side
// shadow, fading from translucent black to nothing.
void DrawHorizontalGradient(QPainter& p, const QImage& image, const QColor& left, const QColor& right)
{
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, left);
    gradient.setColorAt(1, right);
    p.fillRect(image.rect(), gradient);
}

// Runs from the top edge to the bottom one. Draw gets the flipped gradients by exchanging the two
// colours, not by turning the picture.
void DrawVerticalGradient(QPainter& p, const QImage& image, const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(image.rect(), gradient);
}

// Both ends have the colour's own red, green and blue with alpha 0, so along the line the opacity
// changes and not the hue. In the 47 px divider the full colour is reached at 23.5 px.
void DrawDivider(QPainter& p, const QImage& image, const QColor& colour)
{
    QLinearGradient gradient(0, 0, 0, image.height());
    QColor clear = colour;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, colour);
    gradient.setColorAt(1, clear);
    p.fillRect(image.rect(), gradient);
}

void DrawCheckbox(QPainter& p, const QImage& image, bool checked, const QColor& colour)
{
    const qreal s = image.width();
    const QRectF box(s * 0.08, s * 0.08, s * 0.84, s * 0.84);
    // An empty box is an outline in the entry's colour. A checked one is filled with that colour
    // and gets a white tick, so its entry needs a colour other than white for the tick to show.
    if (!checked) {
        p.setPen(GlyphPen(image, colour));
        p.drawRoundedRect(box, s * 0.1, s * 0.1);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(box, s * 0.1, s * 0.1);
    p.setPen(GlyphPen(image, Qt::white));
    p.drawPolyline(QPolygonF({{s * 0.26, s * 0.52}, {s * 0.43, s * 0.68}, {s * 0.75, s * 0.34}}));
}

// The ring and the dot share one centre. In a 16 px picture the ring has radius 6.4 and a stroke
// of 1.6, so it reaches 7.2 from the centre and stays inside the 8 available; the dot's radius is
// 3.2.
void DrawRadio(QPainter& p, const QImage& image, bool selected, const QColor& colour)
{
    const qreal s = image.width();
    const QPointF centre(s / 2, s / 2);
    p.setPen(QPen(colour, s / 10.0));
    p.drawEllipse(centre, s * 0.4, s * 0.4);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(centre, s * 0.2, s * 0.2);
    }
}

// Paints an opaque shape whose corners stay transparent. At 21 px and a radius of 10, each side
// keeps one straight pixel between its two corners, which can be stretched while the corners keep
// their form.
void DrawCornerMask(QPainter& p, const QImage& image, bool bottomOnly, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(image.rect()), kCornerRadius, kCornerRadius);
    // All four corners have been rounded by now, and filling the upper half makes the top two
    // square again. Half of 21 is 10.5, enough to cover the top curves of 10 px and to end before
    // the bottom ones begin at 11.
    if (bottomOnly)
        p.fillRect(QRectF(0, 0, image.width(), image.height() / 2.0), colour);
}

// Distance from a point to a rectangle with rounded corners (negative inside).
qreal DistanceToShape(QPointF point, const QRectF& rect, qreal radius)
{
    // The point is measured against the rectangle shrunk by the radius on each side, and abs folds
    // the four quadrants into one. With a 21 px square and radius 10, a point 15 px right of the
    // centre has qx 15 - 0.5 = 14.5 and qy -0.5; the result is 14.5 - 10 = 4.5, its distance from
    // the edge at 10.5.
    const QPointF centre = rect.center();
    const qreal qx = std::abs(point.x() - centre.x()) - (rect.width() / 2 - radius);
    const qreal qy = std::abs(point.y() - centre.y()) - (rect.height() / 2 - radius);
    // The hypotenuse matters where both parts are positive, near a corner, and that is what rounds
    // it. Beside a straight edge one part is 0 and the other is the plain distance.
    const qreal outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // The middle term is 0 outside the shrunk rectangle and negative inside it, so the result goes
    // on falling towards the centre. Subtracting the radius moves the zero line out to the real
    // edge.
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// The shadow ring of a nine-patch that is placed kShadowReach outside its
// shape: transparent inside the shape and at the picture's edge, darker
// below the shape than above it, as if the light came from above.
void DrawShadow(QImage& image, qreal radius, const QColor& colour)
{
    // In the 49 px picture 14 px go on each side, which leaves a shape of 21 px, from 14 to 35. A
    // picture of 28 px or less would leave no shape.
    const QRectF shape = QRectF(image.rect()).adjusted(kShadowReach, kShadowReach, -kShadowReach, -kShadowReach);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The half pixel moves the sample to the pixel's centre, which keeps the left and
            // right halves of the ring mirror images.
            const QPointF point(x + 0.5, y + 0.5);
            const qreal distance = DistanceToShape(point, shape, radius);
            // Skipped pixels keep the transparency that Draw filled in beforehand, so the image
            // must arrive cleared.
            if (distance <= 0 || distance >= kShadowReach)
                continue;
            // The square makes the shadow fall off quickly near the shape and thinly further out:
            // half-way, at 7 px, 0.25 of the strength is left.
            const qreal fade = std::pow(1 - distance / kShadowReach, 2);
            // From 0.2 straight above the shape to 1 straight below it.
            const qreal below = std::clamp((point.y() - shape.center().y()) / (image.height() / 2.0), -1.0, 1.0);
            // The factor is 0.6 level with the centre. Right under the shape of the 49 px picture,
            // at y 35, below is 10.5 / 24.5 or about 0.43, which gives 0.77 and an alpha near
            // 0.46; right above it the factor is 0.43 and the alpha near 0.26.
            QColor c = colour;
            c.setAlphaF(kShadowAlpha * fade * (0.6 + 0.4 * below));
            image.setPixelColor(x, y, c);
        }
    }
}

// Makes one picture from its table entry. It starts out fully transparent, and what a drawing does
// not touch stays so.
QImage Draw(const Placeholder& entry)
{
    QImage image(entry.size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The shadows are computed pixel by pixel and need no painter, so they are finished before one
    // is opened on the image. The square one differs just in its radius of 0.
    if (entry.kind == Kind::RoundShadow || entry.kind == Kind::SquareShadow) {
        DrawShadow(image, entry.kind == Kind::RoundShadow ? kCornerRadius : 0, entry.colour);
        return image;
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor& c = entry.colour;
    switch (entry.kind) {
    case Kind::WordMark: DrawWordMark(p, image, c); break;
    // The edge and side shadows use fixed black with alpha 0x90 and take no notice of the entry's
    // colour.
    case Kind::EdgeShadow: DrawVerticalGradient(p, image, QColor(0, 0, 0, 0x90), QColor(0, 0, 0, 0)); break;
    case Kind::SideShadow: DrawHorizontalGradient(p, image, QColor(0, 0, 0, 0x90), QColor(0, 0, 0, 0)); break;
    // In Qt's percentages 130 makes the colour 30 percent brighter, and 180 divides its brightness
    // by 1.8.
    case Kind::Gradient: DrawVerticalGradient(p, image, c.lighter(130), c.darker(180)); break;
    case Kind::GradientFlipped: DrawVerticalGradient(p, image, c.darker(180), c.lighter(130)); break;
    case Kind::Divider: DrawDivider(p, image, c); break;
    case Kind::CheckboxChecked: DrawCheckbox(p, image, true, c); break;
    case Kind::CheckboxUnchecked: DrawCheckbox(p, image, false, c); break;
    case Kind::Radio: DrawRadio(p, image, false, c); break;
    case Kind::RadioSelected: DrawRadio(p, image, true, c); break;
    case Kind::CornerMask: DrawCornerMask(p, image, false, c); break;
    case Kind::CornerMaskBottom: DrawCornerMask(p, image, true, c); break;
    case Kind::SocialBadge: DrawSocialBadge(p, image, c); break;
    // Glyph kinds all arrive here, and so would a new kind that has no case above.
    default: DrawGlyph(p, image, entry.kind, c); break;
    }
    return image;
}

// Lists the table's names as Qt resources under "/img". The names carry no folder, and the
// resource compiler looks for them beside this file, so it must be written to the folder that
// receives the pictures.
bool WriteResourceFile(const QDir& dir)
{
    QFile file(dir.filePath(QStringLiteral("KXImages.qrc")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/img\">\n";
    for (const Placeholder& entry : kPlaceholders)
        out << "    <file>" << entry.name << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    // Text is still buffered until this flush. Without it, a write that fails late, as on a full
    // disk, would not yet show in the two states checked next.
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFile::NoError;
}

} // namespace

// Stops with exit code 1 at the first failure. The resource file is written last, so a run that
// fails on a picture does not go on to list it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kximagegen OUTDIR\n");
        return 1;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates OUTDIR with any missing parents, and succeeds as well when the folder is already
    // there.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "kximagegen: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Placeholder& entry : kPlaceholders) {
        // The format follows the name: PNG, JPG or ICO.
        const QString name = QString::fromLatin1(entry.name);
        // Takes the text after the last dot, so "logo.png" gives "PNG" and "icon_kx.ico" gives
        // "ICO". If Qt has no writer for the format, save returns false and the run ends with the
        // message below.
        const QByteArray format = name.section(QLatin1Char('.'), -1).toUpper().toLatin1();
        if (!Draw(entry).save(dir.filePath(name), format.constData())) {
            std::fprintf(stderr, "kximagegen: cannot write %s\n", entry.name);
            return 1;
        }
    }
    if (!WriteResourceFile(dir)) {
        std::fprintf(stderr, "kximagegen: cannot write KXImages.qrc\n");
        return 1;
    }
    return 0;
}
