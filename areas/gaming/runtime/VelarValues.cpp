// The texts of the 3D settings as the driver and its profile store hold
// them: driver values, per-GPU value texts and searched property lists. A
// library of their own, which their fuzzing harness links too.
#include "areas/gaming/runtime/Velar3DRuntime.h"

#include "areas/gaming/runtime/VelarKeys.h"
#include "core/base/Log.h"
#include "core/base/VyxApi.h"

#include <QStringList>

#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace Runtime {

namespace {

using Velar::kComponent;
using Velar::kScalingOverride;

// Property names that differ from their setting keys.
constexpr std::array<std::pair<const char*, const char*>, 9> kPropertyNames = {{
    {"AntiAliasSamples", "AntiAliasSmpls"},
    {"EnableTripleBuffering", "EnableTrplBffr"},
    {"SurfaceFormatReplacements", "SrfcFrmtRplcmnt"},
    {"Tessellation_OPTION", "Tessellation_OP"},
    {"AAF_Mapping_SET", "AAFMappingSet"},
    {"AAF_Value_SET", "AAFValueSet"},
    {"AntiAliasMapping_SET", "AAMappingSet"},
    {"EQAAMapping_SET", "EQAAMappingSet"},
    {"AntiAliasSamples_SET", "AASet"},
}};

// A decimal number as sscanf's "%d" reads one: blanks, a sign, digits; the
// position after it, or -1 when there is none or it does not fit an int.
int ScanInt(const QString& text, int from, int* value)
{
    int i = from;
    // Blanks are skipped only in front of the number, so "2 :4" fails in ScanPair, which expects
    // the colon right where the digits end.
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    const int digits = i;
    long long n = 0;
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        n = n * 10 + (text[i].unicode() - '0');
        // The bound is one above INT_MAX because the sign is applied only after the loop:
        // -2147483648 must get through here. Stopping inside the loop also keeps n from
        // overflowing on a long run of digits.
        if (n > static_cast<long long>(INT_MAX) + 1)
            return -1;
        ++i;
    }
    // An empty text or a lone sign has no digits and fails here.
    if (i == digits)
        return -1;
    n = negative ? -n : n;
    // Turns away +2147483648, which the looser bound in the loop let pass. The caller's value is
    // written only after this check, so a failed scan leaves it as it was.
    if (n > INT_MAX || n < INT_MIN)
        return -1;
    *value = static_cast<int>(n);
    return i;
}

// "a:b" scanned whole as two decimal numbers (what follows is not read).
bool ScanPair(const QString& item, int* a, int* b)
{
    // The scan's end position doubles as the place where the colon must stand. With "2:8x" the
    // result is 2 and 8; with "2:" the call fails although a has already been set, so use the
    // numbers only on true.
    const int colon = ScanInt(item, 0, a);
    return colon >= 0 && colon < item.size() && item[colon] == QLatin1Char(':') && ScanInt(item, colon + 1, b) >= 0;
}

// The grouped pair forms: "p(x:y,...)..." becomes one "..._..._...," per
// pair; pairForm writes a pair of prefix p as its text.
template <class PairForm>
QString GroupedPairs(const QString& text, PairForm pairForm)
{
    QString out;
    // For "4(2:8,4:16)" the split at ")" gives "4(2:8,4:16" and an empty rest. The first splits at
    // "(" into prefix "4" and the list "2:8,4:16"; the rest has no pieces and is skipped, as is a
    // group without a prefix.
    for (const QString& group : text.split(QLatin1Char(')'))) {
        const QStringList pieces = group.split(QLatin1Char('('), Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            continue;
        bool ok = false;
        // A prefix that is not a whole number counts as 0, so the pairs of its group are still
        // written.
        const int prefix = pieces[0].toInt(&ok, 10);
        for (const QString& item : pieces[1].split(QLatin1Char(',')))
            out += pairForm(ok ? prefix : 0, item);
    }
    return out;
}

} // namespace

QString Velar3DRuntime::DecodeAdapterValue(const QString& valueName, const char* bytes, int size)
{
    QByteArray raw;
    raw.reserve(size);
    for (int i = 0; i < size; ++i)
        if (bytes[i] != '\0')
            raw.append(bytes[i]);
    const QString text = QString::fromUtf8(raw);

    // The prefix goes in the middle here: "4(2:8,4:16)" becomes "2_4_8,4_4_16,". An item that does
    // not scan as two numbers adds nothing.
    if (valueName == QLatin1String("AntiAliasMapping_SET") || valueName == QLatin1String("EQAAMapping_SET")) {
        return GroupedPairs(text, [](int prefix, const QString& item) {
            int a = 0, b = 0;
            return ScanPair(item, &a, &b) ? QStringLiteral("%1_%2_%3,").arg(a).arg(prefix).arg(b) : QString();
        });
    }
    // Here the prefix comes first, so "4(2:8)" becomes "4_2_8,". Both halves are copied as text
    // without a number check, and one arg call inserts them together so that a "%" in the first is
    // not taken for a placeholder.
    if (valueName == QLatin1String("AAF_Mapping_SET")) {
        return GroupedPairs(text, [](int prefix, const QString& item) {
            const QStringList xy = item.split(QLatin1Char(':'));
            return xy.size() == 2 ? QStringLiteral("%1_%2_%3,").arg(prefix).arg(xy[0], xy[1]) : QString();
        });
    }
    // A flat list without groups: "0:1,2:3" becomes "0_1,2_3,". Items without exactly one colon
    // are dropped.
    if (valueName == QLatin1String("AAF_Value_SET")) {
        QString out;
        for (const QString& item : text.split(QLatin1Char(','))) {
            const QStringList xy = item.split(QLatin1Char(':'));
            if (xy.size() == 2)
                out += xy[0] + QLatin1Char('_') + xy[1] + QLatin1Char(',');
        }
        return out;
    }
    if (valueName == QLatin1String("AntiAliasSamples_SET") || valueName == QLatin1String("AnisoDegree_SET") ||
        valueName == QLatin1String("Tessellation_SET")) {
        // Each blank becomes one comma, so "2 4 8" reads "2,4,8", without the closing comma of the
        // pair forms.
        QString out = text;
        return out.replace(QLatin1Char(' '), QLatin1Char(','));
    }
    return text;
}

// The properties of a search's list, which the library packs one after
// another behind its count. Records that run past the list's buffer end it.
QHash<QString, QString> Velar3DRuntime::ReadPropertyList(const VyxPropertyList* list, bool textValues,
                                                         const QString& fileName)
{
    QHash<QString, QString> properties;
    const auto* bytes = reinterpret_cast<const unsigned char*>(list);
    const std::size_t end = VyxApi::AllocatedSize(list);
    // Must come before iCount is read. It also starts the loop with offset no greater than end,
    // which the unsigned subtractions below rely on; each later step forward is checked first.
    if (end < sizeof(VyxPropertyList))
        return properties;
    std::size_t offset = sizeof(VyxPropertyList);
    for (int i = 0; i < list->iCount; ++i) {
        VyxPropertyRecord record;
        if (end - offset < sizeof record) {
            Log::ErrorF(kComponent, "Profile of %s: property %d lies past the end of its list",
                        fileName.toUtf8().constData(), i);
            break;
        }
        // Copied out rather than read in place, since data of arbitrary length before it can leave
        // a record unaligned.
        std::memcpy(&record, bytes + offset, sizeof record);
        offset += sizeof record;
        // A size of 0 is valid and gives an empty text or the number 0. On a break, the properties
        // read so far are still returned.
        if (record.iSize < 0 || end - offset < static_cast<std::size_t>(record.iSize)) {
            Log::ErrorF(kComponent, "Profile of %s: property %d claims %d bytes past the end of its list",
                        fileName.toUtf8().constData(), i, record.iSize);
            break;
        }
        // The data in a zeroed buffer two bytes longer, so that a text always ends.
        QByteArray data(record.iSize + 2, '\0');
        std::memcpy(data.data(), bytes + offset, static_cast<std::size_t>(record.iSize));
        offset += static_cast<std::size_t>(record.iSize);

        // A name that fills its whole field has no terminator, hence the bounded length.
        const QString name = QString::fromLatin1(record.strName, static_cast<int>(strnlen(record.strName,
                                                                                            sizeof record.strName)));
        QString value;
        // ScalingOverride is read as a number even in a list of texts.
        if (textValues && name != QLatin1String(kScalingOverride)) {
            std::u16string text;
            for (int at = 0; at + 1 < data.size(); at += 2) {
                // Units are put together low byte first, so the bytes 41 00 42 00 (hex) give "AB".
                // The two added zero bytes end a text stored without a terminator.
                const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(data[at]) |
                                                            static_cast<unsigned char>(data[at + 1]) << 8);
                if (unit == 0)
                    break;
                text.push_back(unit);
            }
            value = QString::fromStdU16String(text);
        } else {
            // The bytes 2C 01 (hex) give 300; any bytes after the second are ignored. The padding
            // makes this read valid for data shorter than two bytes.
            const unsigned number = static_cast<unsigned char>(data[0]) | static_cast<unsigned char>(data[1]) << 8;
            value = QString::number(number);
        }
        // If a name occurs twice, the later record wins.
        properties.insert(name, value);
    }
    return properties;
}

int Velar3DRuntime::GetValueForGpu(const QString& multiValue, int bdf, QString& value)
{
    // In "0x0100::2;;0x0200::4;;" BDF 512 (0x0200) finds "4". The first matching item wins, and
    // value stays untouched when none matches.
    for (const QString& item : multiValue.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QStringList pieces = item.split(QStringLiteral("::"), Qt::SkipEmptyParts);
        // An item with an empty value, such as "0x0100::", has one piece and is passed over
        // without a log line.
        if (pieces.size() != 2)
            continue;
        QString number = pieces[0];
        if (number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            number.remove(0, 2);
        bool ok = false;
        const int itemBdf = number.toInt(&ok, 16);
        // toInt accepts a sign, so signed numbers are refused separately. A bad item does not stop
        // the search through the others.
        if (!ok || number.startsWith(QLatin1Char('-')) || number.startsWith(QLatin1Char('+'))) {
            Log::ErrorF(kComponent, "Could not parse BDF number \"%s\" for appprofile",
                        pieces[0].toUtf8().constData());
            continue;
        }
        if (itemBdf == bdf) {
            value = pieces[1];
            return 0;
        }
    }
    return -1;
}

QString Velar3DRuntime::MultiValueText(const QHash<int, QString>& values, const std::vector<int>& bdfs)
{
    QString text;
    for (int bdf : bdfs) {
        const QString value = values.value(bdf);
        // A GPU with no value or an empty one gets no item, as GetValueForGpu would skip it
        // anyway. BDF 256 with value "1" is written as "0x0100::1;;".
        if (!value.isEmpty())
            text += QStringLiteral("0x%1::%2;;").arg(bdf, 4, 16, QLatin1Char('0')).arg(value);
    }
    return text;
}

QString Velar3DRuntime::PropertyNameToKey(const QString& name)
{
    // "AASet" becomes "AntiAliasSamples_SET"; a name outside the table is its own key.
    // KeyToPropertyName reads the same table the other way, so a new pair belongs there once and
    // both directions follow.
    for (const auto& [key, property] : kPropertyNames)
        if (name == QLatin1String(property))
            return QLatin1String(key);
    return name;
}

QString Velar3DRuntime::KeyToPropertyName(const QString& key)
{
    for (const auto& [setting, property] : kPropertyNames)
        if (key == QLatin1String(setting))
            return QLatin1String(property);
    return key;
}

} // namespace Runtime
