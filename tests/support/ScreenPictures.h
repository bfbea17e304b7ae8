#pragma once
// Comparing pictures of the screen (Platform::GrabScreenArea) as a user's
// eye would: whether an area shows anything at all, and whether two
// pictures of it show the same, a few small marks (a badge, a dot that
// went, a blinking cursor) aside.
#include <QColor>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KxTest {

// Two pixels look alike when no channel differs by more than this.
constexpr int kPixelTolerance = 24;

inline bool PixelsAlike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kPixelTolerance && std::abs(qGreen(a) - qGreen(b)) <= kPixelTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kPixelTolerance;
}

// The number of pixels that do not look like the picture's most common
// colour (its background): near 0 for an area that shows nothing.
inline long long DrawnPixels(const QImage& picture)
{
    if (picture.isNull())
        return 0;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // Counted a run of one colour at a time: a screen is mostly long runs.
    QHash<QRgb, long long> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            const QRgb colour = line[x] | 0xff000000u;
            const int start = x;
            while (x < image.width() && (line[x] | 0xff000000u) == colour)
                ++x;
            counts[colour] += x - start;
        }
    }
    QRgb common = 0;
    long long most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    long long drawn = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!PixelsAlike(it.key(), common))
            drawn += it.value();
    return drawn;
}

// The number of pixels of two pictures of the same size for which differ(one,
// other) holds; all of them for pictures of different sizes.
template <class Differ>
long long CountDifferingPixels(const QImage& a, const QImage& b, Differ differ)
{
    if (a.size() != b.size())
        return std::max<long long>(1, static_cast<long long>(a.width()) * a.height());
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    long long differing = 0;
    for (int y = 0; y < first.height(); ++y) {
        const auto* one = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* other = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        if (std::memcmp(one, other, sizeof(QRgb) * static_cast<size_t>(first.width())) == 0)
            continue; // most lines of two pictures of one page are the same
        for (int x = 0; x < first.width(); ++x)
            differing += differ(one[x], other[x]) ? 1 : 0;
    }
    return differing;
}

// The number of pixels that differ between two pictures of the same size;
// all of them for pictures of different sizes.
inline long long DifferingPixels(const QImage& a, const QImage& b)
{
    return CountDifferingPixels(a, b, [](QRgb one, QRgb other) { return !PixelsAlike(one, other); });
}

// The number of pixels that differ plainly between two pictures of the same
// size (a channel by more than channelDifference: a mark an eye sees at once,
// not a faint shade); all of them for pictures of different sizes.
inline long long PlainlyDifferingPixels(const QImage& a, const QImage& b, int channelDifference = 64)
{
    return CountDifferingPixels(a, b, [channelDifference](QRgb one, QRgb other) {
        return std::abs(qRed(one) - qRed(other)) > channelDifference ||
               std::abs(qGreen(one) - qGreen(other)) > channelDifference ||
               std::abs(qBlue(one) - qBlue(other)) > channelDifference;
    });
}

// Whether a picture shows what the reference shows: it differs in no more
// than a share of what the reference draws. An empty area, or another
// page, differs in about all of it, however little the reference draws.
inline bool LooksLike(const QImage& shown, const QImage& reference, double allowance = 0.2)
{
    return !shown.isNull() &&
           DifferingPixels(shown, reference) <= static_cast<long long>(allowance * DrawnPixels(reference));
}

} // namespace KxTest
