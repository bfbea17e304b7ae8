// Writes the pictures of the QML controls ("qrc:/img/<name>") as neutral
// placeholders drawn here, and the resource file that lists them:
//
//   kximagegen OUTDIR LIST...
//
// Run at build time; the resource file is compiled into the user-interface
// library. Each list is the pictures of the shared controls or of one area
// (its "pictures.txt"): a picture a line, its name, its size in pixels, the
// kind of drawing and, when not white, its colour; a line starting with "#"
// is a comment.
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
#include <iterator>
#include <vector>

namespace {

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

struct Placeholder {
    QByteArray name;
    QSize size;
    Kind kind;
    QColor colour = Qt::white;
};

// The kinds by the names the lists give them.
const struct {
    const char* name;
    Kind kind;
} kKindNames[] = {
    {"wordmark", Kind::WordMark},
    {"minimize", Kind::MinimizeGlyph},
    {"maximize", Kind::MaximizeGlyph},
    {"restore", Kind::RestoreGlyph},
    {"close", Kind::CloseGlyph},
    {"gamepad", Kind::GamepadGlyph},
    {"chevron-down", Kind::ChevronDownGlyph},
    {"chevron-left", Kind::ChevronLeftGlyph},
    {"chevron-right", Kind::ChevronRightGlyph},
    {"info", Kind::InfoGlyph},
    {"check", Kind::CheckGlyph},
    {"discard", Kind::DiscardGlyph},
    {"reset", Kind::ResetGlyph},
    {"home", Kind::HomeGlyph},
    {"gear", Kind::GearGlyph},
    {"bell", Kind::BellGlyph},
    {"warning", Kind::WarningGlyph},
    {"goto", Kind::GotoGlyph},
    {"gauge", Kind::GaugeGlyph},
    {"monitor", Kind::MonitorGlyph},
    {"two-monitors", Kind::TwoMonitorsGlyph},
    {"play", Kind::PlayGlyph},
    {"chip", Kind::ChipGlyph},
    {"globe", Kind::GlobeGlyph},
    {"apps", Kind::AppsGlyph},
    {"magnifier", Kind::MagnifierGlyph},
    {"menu", Kind::MenuGlyph},
    {"folder", Kind::FolderGlyph},
    {"social-badge", Kind::SocialBadge},
    {"edge-shadow", Kind::EdgeShadow},
    {"side-shadow", Kind::SideShadow},
    {"gradient", Kind::Gradient},
    {"gradient-flipped", Kind::GradientFlipped},
    {"divider", Kind::Divider},
    {"checkbox-checked", Kind::CheckboxChecked},
    {"checkbox-unchecked", Kind::CheckboxUnchecked},
    {"radio", Kind::Radio},
    {"radio-selected", Kind::RadioSelected},
    {"corner-mask", Kind::CornerMask},
    {"corner-mask-bottom", Kind::CornerMaskBottom},
    {"round-shadow", Kind::RoundShadow},
    {"square-shadow", Kind::SquareShadow},
};

// Reads a list into the pictures; false, with the line that is wrong on
// stderr, when the list cannot be read, a line is malformed or a name comes
// twice (in this list or an earlier one).
bool ReadList(const QString& path, std::vector<Placeholder>& pictures)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "kximagegen: cannot read %s\n", qPrintable(path));
        return false;
    }
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        // A line that starts with "#" is a comment; a colour has one too.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto fail = [&](const char* why) {
            std::fprintf(stderr, "kximagegen: %s:%d: %s\n", qPrintable(path), number, why);
            return false;
        };
        if (fields.size() != 4 && fields.size() != 5)
            return fail("expected: name width height kind [colour]");
        bool wide = false;
        bool high = false;
        const int width = fields[1].toInt(&wide);
        const int height = fields[2].toInt(&high);
        if (!wide || !high || width < 1 || height < 1 || width > 4096 || height > 4096)
            return fail("the size is not two numbers from 1 to 4096");
        const auto kind = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                       [&](const auto& k) { return fields[3] == QLatin1String(k.name); });
        if (kind == std::end(kKindNames))
            return fail("unknown kind of drawing");
        const QColor colour = fields.size() == 5 ? QColor(fields[4]) : QColor(Qt::white);
        if (!colour.isValid())
            return fail("not a colour");
        const QByteArray name = fields[0].toUtf8();
        if (std::any_of(pictures.begin(), pictures.end(), [&](const Placeholder& p) { return p.name == name; }))
            return fail("the name comes twice");
        pictures.push_back({name, QSize(width, height), kind->kind, colour});
    }
    return true;
}

// The rounding of the masks and of the rounded shadow.
constexpr qreal kCornerRadius = 10;
// How far the shadow reaches outside its shape, and its darkest alpha.
constexpr qreal kShadowReach = 14;
constexpr qreal kShadowAlpha = 0.6;

// A pen for the glyphs: a stroke of a tenth of the picture.
QPen GlyphPen(const QImage& image, const QColor& colour)
{
    return QPen(colour, image.width() / 10.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

void DrawWordMark(QPainter& p, const QImage& image, const QColor& colour)
{
    // "KX" in strokes, centred, no font involved.
    const qreal h = image.height() * 0.6;
    const qreal top = (image.height() - h) / 2;
    const qreal w = h * 0.7;
    const qreal gap = h * 0.35;
    const qreal left = (image.width() - 2 * w - gap) / 2;
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(left, top + h);
    path.moveTo(left + w, top);
    path.lineTo(left, top + h / 2);
    path.lineTo(left + w, top + h);
    const qreal x = left + w + gap;
    path.moveTo(x, top);
    path.lineTo(x + w, top + h);
    path.moveTo(x + w, top);
    path.lineTo(x, top + h);
    p.setPen(QPen(colour, h / 6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(path);
}

// The caption buttons' glyphs; false for another kind.
bool DrawCaptionGlyph(QPainter& p, qreal s, Kind kind)
{
    switch (kind) {
    case Kind::MinimizeGlyph:
        p.drawLine(QPointF(s * 0.25, s * 0.7), QPointF(s * 0.75, s * 0.7));
        return true;
    case Kind::MaximizeGlyph:
        p.drawRect(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5));
        return true;
    case Kind::RestoreGlyph:
        p.drawRect(QRectF(s * 0.2, s * 0.38, s * 0.42, s * 0.42));
        p.drawPolyline(QPolygonF({{s * 0.38, s * 0.38}, {s * 0.38, s * 0.2}, {s * 0.8, s * 0.2}, {s * 0.8, s * 0.62},
                                  {s * 0.62, s * 0.62}}));
        return true;
    case Kind::CloseGlyph:
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        return true;
    default: return false;
    }
}

// The marks of lists, menus and drop-downs; false for another kind.
bool DrawMarkGlyph(QPainter& p, qreal s, Kind kind)
{
    switch (kind) {
    case Kind::ChevronDownGlyph:
        p.drawPolyline(QPolygonF({{s * 0.25, s * 0.38}, {s * 0.5, s * 0.63}, {s * 0.75, s * 0.38}}));
        return true;
    case Kind::ChevronLeftGlyph:
        p.drawPolyline(QPolygonF({{s * 0.62, s * 0.25}, {s * 0.37, s * 0.5}, {s * 0.62, s * 0.75}}));
        return true;
    case Kind::ChevronRightGlyph:
        p.drawPolyline(QPolygonF({{s * 0.38, s * 0.25}, {s * 0.63, s * 0.5}, {s * 0.38, s * 0.75}}));
        return true;
    case Kind::CheckGlyph:
        p.drawPolyline(QPolygonF({{s * 0.22, s * 0.52}, {s * 0.42, s * 0.72}, {s * 0.78, s * 0.3}}));
        return true;
    case Kind::MenuGlyph:
        for (qreal y : {0.3, 0.5, 0.7})
            p.drawLine(QPointF(s * 0.22, s * y), QPointF(s * 0.78, s * y));
        return true;
    default: return false;
    }
}

// The glyphs of the page buttons and messages; false for another kind.
bool DrawActionGlyph(QPainter& p, qreal s, Kind kind)
{
    switch (kind) {
    case Kind::InfoGlyph:
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.35, s * 0.35);
        p.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.68));
        p.drawPoint(QPointF(s * 0.5, s * 0.33));
        return true;
    case Kind::DiscardGlyph:
        p.drawRect(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.5));
        p.drawLine(QPointF(s * 0.22, s * 0.3), QPointF(s * 0.78, s * 0.3));
        p.drawLine(QPointF(s * 0.42, s * 0.2), QPointF(s * 0.58, s * 0.2));
        return true;
    case Kind::ResetGlyph:
        p.drawArc(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56), 90 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({{s * 0.42, s * 0.14}, {s * 0.52, s * 0.22}, {s * 0.42, s * 0.3}}));
        return true;
    case Kind::WarningGlyph:
        p.drawPolygon(QPolygonF({{s * 0.5, s * 0.14}, {s * 0.88, s * 0.84}, {s * 0.12, s * 0.84}}));
        p.drawLine(QPointF(s * 0.5, s * 0.4), QPointF(s * 0.5, s * 0.6));
        p.drawPoint(QPointF(s * 0.5, s * 0.72));
        return true;
    case Kind::GotoGlyph:
        p.drawPolyline(QPolygonF({{s * 0.5, s * 0.22}, {s * 0.22, s * 0.22}, {s * 0.22, s * 0.78}, {s * 0.78, s * 0.78},
                                  {s * 0.78, s * 0.5}}));
        p.drawLine(QPointF(s * 0.45, s * 0.55), QPointF(s * 0.8, s * 0.2));
        p.drawPolyline(QPolygonF({{s * 0.58, s * 0.2}, {s * 0.8, s * 0.2}, {s * 0.8, s * 0.42}}));
        return true;
    case Kind::MagnifierGlyph:
        p.drawEllipse(QPointF(s * 0.42, s * 0.42), s * 0.22, s * 0.22);
        p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.82, s * 0.82));
        return true;
    case Kind::FolderGlyph:
        p.drawPolyline(QPolygonF({{s * 0.18, s * 0.78}, {s * 0.18, s * 0.24}, {s * 0.4, s * 0.24}, {s * 0.46, s * 0.32},
                                  {s * 0.82, s * 0.32}, {s * 0.82, s * 0.78}, {s * 0.18, s * 0.78}}));
        return true;
    default: return false;
    }
}

// The glyphs of the hardware the pages set; false for another kind.
bool DrawDeviceGlyph(QPainter& p, qreal s, Kind kind, const QColor& colour)
{
    switch (kind) {
    case Kind::GamepadGlyph:
        p.drawRoundedRect(QRectF(s * 0.15, s * 0.3, s * 0.7, s * 0.4), s * 0.15, s * 0.15);
        p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.42, s * 0.5));
        p.drawLine(QPointF(s * 0.36, s * 0.44), QPointF(s * 0.36, s * 0.56));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(s * 0.64, s * 0.5), s * 0.05, s * 0.05);
        return true;
    case Kind::GaugeGlyph:
        p.drawArc(QRectF(s * 0.16, s * 0.22, s * 0.68, s * 0.68), 0, 180 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.56), QPointF(s * 0.7, s * 0.36));
        return true;
    case Kind::MonitorGlyph:
        p.drawRect(QRectF(s * 0.18, s * 0.22, s * 0.64, s * 0.42));
        p.drawLine(QPointF(s * 0.38, s * 0.8), QPointF(s * 0.62, s * 0.8));
        return true;
    case Kind::TwoMonitorsGlyph:
        p.drawRect(QRectF(s * 0.1, s * 0.3, s * 0.36, s * 0.28));
        p.drawRect(QRectF(s * 0.54, s * 0.3, s * 0.36, s * 0.28));
        p.drawLine(QPointF(s * 0.28, s * 0.72), QPointF(s * 0.72, s * 0.72));
        return true;
    case Kind::PlayGlyph:
        p.drawRect(QRectF(s * 0.16, s * 0.22, s * 0.68, s * 0.56));
        p.drawPolygon(QPolygonF({{s * 0.42, s * 0.36}, {s * 0.62, s * 0.5}, {s * 0.42, s * 0.64}}));
        return true;
    case Kind::ChipGlyph:
        p.drawRect(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
        for (qreal at : {0.4, 0.6}) {
            p.drawLine(QPointF(s * at, s * 0.14), QPointF(s * at, s * 0.3));
            p.drawLine(QPointF(s * at, s * 0.7), QPointF(s * at, s * 0.86));
        }
        return true;
    default: return false;
    }
}

// The glyphs of the launcher's places; false for another kind.
bool DrawPlaceGlyph(QPainter& p, qreal s, Kind kind)
{
    switch (kind) {
    case Kind::HomeGlyph:
        p.drawPolyline(QPolygonF({{s * 0.18, s * 0.5}, {s * 0.5, s * 0.2}, {s * 0.82, s * 0.5}}));
        p.drawPolyline(QPolygonF({{s * 0.28, s * 0.42}, {s * 0.28, s * 0.8}, {s * 0.72, s * 0.8}, {s * 0.72, s * 0.42}}));
        return true;
    case Kind::GearGlyph:
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.18, s * 0.18);
        for (int i = 0; i < 8; ++i) {
            const qreal angle = i * M_PI / 4;
            p.drawLine(QPointF(s * (0.5 + 0.26 * std::cos(angle)), s * (0.5 + 0.26 * std::sin(angle))),
                       QPointF(s * (0.5 + 0.38 * std::cos(angle)), s * (0.5 + 0.38 * std::sin(angle))));
        }
        return true;
    case Kind::BellGlyph:
        p.drawPolyline(QPolygonF({{s * 0.22, s * 0.7}, {s * 0.3, s * 0.58}, {s * 0.3, s * 0.4}, {s * 0.5, s * 0.2},
                                  {s * 0.7, s * 0.4}, {s * 0.7, s * 0.58}, {s * 0.78, s * 0.7}, {s * 0.22, s * 0.7}}));
        p.drawLine(QPointF(s * 0.44, s * 0.82), QPointF(s * 0.56, s * 0.82));
        return true;
    case Kind::GlobeGlyph:
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.36, s * 0.36);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.16, s * 0.36);
        p.drawLine(QPointF(s * 0.14, s * 0.5), QPointF(s * 0.86, s * 0.5));
        return true;
    case Kind::AppsGlyph:
        for (qreal x : {0.2, 0.56})
            for (qreal y : {0.2, 0.56})
                p.drawRect(QRectF(s * x, s * y, s * 0.24, s * 0.24));
        return true;
    default: return false;
    }
}

// A glyph in the pen of its colour, drawn by its family.
void DrawGlyph(QPainter& p, const QImage& image, Kind kind, const QColor& colour)
{
    const qreal s = image.width();
    p.setPen(GlyphPen(image, colour));
    if (!DrawCaptionGlyph(p, s, kind) && !DrawMarkGlyph(p, s, kind) && !DrawActionGlyph(p, s, kind) &&
        !DrawDeviceGlyph(p, s, kind, colour))
        DrawPlaceGlyph(p, s, kind);
}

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

void DrawHorizontalGradient(QPainter& p, const QImage& image, const QColor& left, const QColor& right)
{
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, left);
    gradient.setColorAt(1, right);
    p.fillRect(image.rect(), gradient);
}

void DrawVerticalGradient(QPainter& p, const QImage& image, const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(image.rect(), gradient);
}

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

void DrawCornerMask(QPainter& p, const QImage& image, bool bottomOnly, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(image.rect()), kCornerRadius, kCornerRadius);
    if (bottomOnly)
        p.fillRect(QRectF(0, 0, image.width(), image.height() / 2.0), colour);
}

// Distance from a point to a rectangle with rounded corners (negative inside).
qreal DistanceToShape(QPointF point, const QRectF& rect, qreal radius)
{
    const QPointF centre = rect.center();
    const qreal qx = std::abs(point.x() - centre.x()) - (rect.width() / 2 - radius);
    const qreal qy = std::abs(point.y() - centre.y()) - (rect.height() / 2 - radius);
    const qreal outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// The shadow ring of a nine-patch that is placed kShadowReach outside its
// shape: transparent inside the shape and at the picture's edge, darker
// below the shape than above it, as if the light came from above.
void DrawShadow(QImage& image, qreal radius, const QColor& colour)
{
    const QRectF shape = QRectF(image.rect()).adjusted(kShadowReach, kShadowReach, -kShadowReach, -kShadowReach);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPointF point(x + 0.5, y + 0.5);
            const qreal distance = DistanceToShape(point, shape, radius);
            if (distance <= 0 || distance >= kShadowReach)
                continue;
            const qreal fade = std::pow(1 - distance / kShadowReach, 2);
            // From 0.2 straight above the shape to 1 straight below it.
            const qreal below = std::clamp((point.y() - shape.center().y()) / (image.height() / 2.0), -1.0, 1.0);
            QColor c = colour;
            c.setAlphaF(kShadowAlpha * fade * (0.6 + 0.4 * below));
            image.setPixelColor(x, y, c);
        }
    }
}

QImage Draw(const Placeholder& entry)
{
    QImage image(entry.size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (entry.kind == Kind::RoundShadow || entry.kind == Kind::SquareShadow) {
        DrawShadow(image, entry.kind == Kind::RoundShadow ? kCornerRadius : 0, entry.colour);
        return image;
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor& c = entry.colour;
    switch (entry.kind) {
    case Kind::WordMark: DrawWordMark(p, image, c); break;
    case Kind::EdgeShadow: DrawVerticalGradient(p, image, QColor(0, 0, 0, 0x90), QColor(0, 0, 0, 0)); break;
    case Kind::SideShadow: DrawHorizontalGradient(p, image, QColor(0, 0, 0, 0x90), QColor(0, 0, 0, 0)); break;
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
    default: DrawGlyph(p, image, entry.kind, c); break;
    }
    return image;
}

bool WriteResourceFile(const QDir& dir, const std::vector<Placeholder>& pictures)
{
    QFile file(dir.filePath(QStringLiteral("KXImages.qrc")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/img\">\n";
    for (const Placeholder& entry : pictures)
        out << "    <file>" << entry.name << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFile::NoError;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kximagegen OUTDIR LIST...\n");
        return 1;
    }
    std::vector<Placeholder> pictures;
    for (int i = 2; i < argc; ++i)
        if (!ReadList(QString::fromLocal8Bit(argv[i]), pictures))
            return 1;
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "kximagegen: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Placeholder& entry : pictures) {
        // The format follows the name: PNG, JPG or ICO.
        const QString name = QString::fromUtf8(entry.name);
        const QByteArray format = name.section(QLatin1Char('.'), -1).toUpper().toLatin1();
        if (!Draw(entry).save(dir.filePath(name), format.constData())) {
            std::fprintf(stderr, "kximagegen: cannot write %s\n", entry.name.constData());
            return 1;
        }
    }
    if (!WriteResourceFile(dir, pictures)) {
        std::fprintf(stderr, "kximagegen: cannot write KXImages.qrc\n");
        return 1;
    }
    return 0;
}
