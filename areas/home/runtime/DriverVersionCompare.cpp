// How the driver update ranks two driver versions: texts of dash-separated
// parts, the first dotted numbers ("16.1.2"), the later build dates with a
// letter suffix ("160112a").
#include "areas/home/runtime/DriverUpdate.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include <QVector>

namespace Runtime {

namespace {

bool AllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A text read as a base-10 number of any length: its digits without leading
// zeros; a text that is not a number reads as 0 (no digits).
QStringView NumberDigits(QStringView text)
{
    if (!AllDigits(text))
        return {};
    qsizetype start = 0;
    while (start < text.size() && text[start] == u'0')
        ++start;
    return text.mid(start);
}

// -1, 0 or 1 as the first number is less than, equal to or greater than the second.
int CompareNumbers(QStringView a, QStringView b)
{
    const QStringView x = NumberDigits(a);
    const QStringView y = NumberDigits(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : (x.compare(y) > 0 ? 1 : 0);
}

// Items whose common characters are equal: the longer candidate is newer.
bool LengthRule(QStringView installed, QStringView candidate, bool* equal)
{
    *equal = installed.size() == candidate.size();
    return candidate.size() > installed.size();
}

// The text before the first suffix letter ('a', else 'n', else 'm'); empty
// when the part has none of them.
QStringView DatePrefix(QStringView part)
{
    for (QChar letter : {u'a', u'n', u'm'}) {
        const qsizetype at = part.indexOf(letter);
        if (at >= 0)
            return part.left(at);
    }
    return {};
}

} // namespace

bool DriverUpdate::StartComparingBuild(QStringView installed, QStringView candidate)
{
    Log::DebugF(ComponentId::DriverUpdateRuntime, "StartComparingBuild function is called");
    if (installed.isEmpty() || candidate.isEmpty())
        return false;
    const QString installedText = installed.toString();
    const QString candidateText = candidate.toString();
    const auto installedParts = installedText.splitRef(u'-');
    const auto candidateParts = candidateText.splitRef(u'-');
    const int common = std::min(installedParts.size(), candidateParts.size());
    bool newer = false;
    for (int i = 0; i < common; ++i) {
        bool equal = false;
        newer = Compare(installedParts[i], candidateParts[i], &equal);
        if (!equal)
            break;
    }
    return newer;
}

bool DriverUpdate::Compare(QStringView installedPart, QStringView candidatePart, bool* equal)
{
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Compare function is called");
    if (installedPart.isEmpty() || candidatePart.isEmpty())
        return false;
    if (!installedPart.contains(u'.') || !candidatePart.contains(u'.'))
        return CompareDate(installedPart, candidatePart);

    const QString installedText = installedPart.toString();
    const QString candidateText = candidatePart.toString();
    const auto installedItems = installedText.splitRef(u'.');
    const auto candidateItems = candidateText.splitRef(u'.');
    const int common = std::min(installedItems.size(), candidateItems.size());
    bool newer = false;
    int compared = 0;
    for (*equal = true; compared < common && *equal; ++compared)
        newer = CompareItem(installedItems[compared], candidateItems[compared], compared == 0, equal);
    if (newer || !*equal) {
        *equal = false;
        return newer;
    }
    *equal = installedItems.size() == candidateItems.size();
    return candidateItems.size() > compared;
}

bool DriverUpdate::CompareItem(QStringView installedItem, QStringView candidateItem, bool first, bool* equal)
{
    // The first item, and later items that are both numbers, rank by value.
    if (first || (AllDigits(installedItem) && AllDigits(candidateItem))) {
        const int order = CompareNumbers(installedItem, candidateItem);
        if (order != 0) {
            *equal = false;
            return order < 0;
        }
        return LengthRule(installedItem, candidateItem, equal);
    }
    // Other later items by their first differing code unit.
    const qsizetype common = std::min(installedItem.size(), candidateItem.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (installedItem[i] != candidateItem[i]) {
            *equal = false;
            return installedItem[i] < candidateItem[i];
        }
    }
    return LengthRule(installedItem, candidateItem, equal);
}

bool DriverUpdate::CompareDate(QStringView installedPart, QStringView candidatePart)
{
    Log::DebugF(ComponentId::DriverUpdateRuntime, "CompareDate function is called");
    const QStringView installedPrefix = DatePrefix(installedPart);
    const QStringView candidatePrefix = DatePrefix(candidatePart);
    return !installedPrefix.isEmpty() && !candidatePrefix.isEmpty() &&
           CompareNumbers(installedPrefix, candidatePrefix) < 0;
}

} // namespace Runtime
