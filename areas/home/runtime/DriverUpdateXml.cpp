#include "areas/home/runtime/DriverUpdateXml.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

#include <cstring>

namespace Runtime {

namespace {

// Whether the text at i starts with the ASCII marker.
template <typename Char>
bool StartsAt(const Char* text, qsizetype size, qsizetype i, const char* marker)
{
    for (; *marker; ++marker, ++i)
        if (i >= size || text[i] != static_cast<Char>(*marker))
            return false;
    return true;
}

// The position after the first end marker from i; size when there is none.
template <typename Char>
qsizetype After(const Char* text, qsizetype size, qsizetype i, const char* end)
{
    for (; i < size; ++i)
        if (StartsAt(text, size, i, end))
            return i + static_cast<qsizetype>(std::strlen(end));
    return size;
}

// Whether a start tag of the markup carries more than MaxAttributesPerElement
// attributes (counted by their '=' outside quotes), in one pass over the raw
// text. Comments, character data, processing instructions, declarations and
// end tags are passed over; an encoding other than an ASCII-compatible one can
// only count too many.
template <typename Char>
bool HasCrowdedElement(const Char* text, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        if (text[i] != Char('<')) {
            ++i;
        } else if (StartsAt(text, size, i, "<!--")) {
            i = After(text, size, i + 4, "-->");
        } else if (StartsAt(text, size, i, "<![CDATA[")) {
            i = After(text, size, i + 9, "]]>");
        } else if (StartsAt(text, size, i, "<?")) {
            i = After(text, size, i + 2, "?>");
        } else if (StartsAt(text, size, i, "<!") || StartsAt(text, size, i, "</")) {
            i = After(text, size, i + 2, ">");
        } else {
            int attributes = 0;
            Char quote = 0;
            for (++i; i < size && (quote || text[i] != Char('>')); ++i) {
                if (quote) {
                    if (text[i] == quote)
                        quote = 0;
                } else if (text[i] == Char('"') || text[i] == Char('\'')) {
                    quote = text[i];
                } else if (text[i] == Char('=') && ++attributes > MaxAttributesPerElement) {
                    return true;
                }
            }
        }
    }
    return false;
}

constexpr const char* kCrowdedElement = "an element carries more attributes than are read";

// Reads tokens until the first start element; false, with the reason, when
// the document declares a document type or breaks off before any element.
bool ReachRootWithoutDocumentType(QXmlStreamReader& reader, QString* error)
{
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            *error = QStringLiteral("a document type declaration is not accepted");
            return false;
        case QXmlStreamReader::StartElement:
            return true;
        default:
            break;
        }
    }
    *error = reader.hasError() ? reader.errorString() : QStringLiteral("no element");
    return false;
}

// The offer's field an attribute of "packages" fills; null for other names.
QString* OfferField(ManifestOffer& offer, const QStringRef& name)
{
    const auto is = [&](const char* wanted) { return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0; };
    if (is("version"))
        return &offer.version;
    if (is("releasenotes"))
        return &offer.releaseNotes;
    if (is("betaversion"))
        return &offer.betaVersion;
    if (is("betareleasenotes"))
        return &offer.betaReleaseNotes;
    return nullptr;
}

// A build of the answer; nullopt when it is not marked as newer. The three
// texts are this element's own: a missing child reads empty.
std::optional<DriverUpdateEntry> ReadBuild(const QDomElement& build)
{
    DriverUpdateEntry entry{build.attribute(QStringLiteral("Name")), {}, {}};
    bool hasUpdate = false;
    for (QDomElement child = build.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("HasUpdate"))
            hasUpdate = child.text() == QLatin1String("True");
        else if (child.tagName() == QLatin1String("Version"))
            entry.version = child.text();
        else if (child.tagName() == QLatin1String("ReleaseNotes"))
            entry.releaseNotes = child.text();
    }
    if (!hasUpdate)
        return std::nullopt;
    return entry;
}

} // namespace

std::optional<ManifestOffer> ReadManifest(const QByteArray& xml, QString* error, const std::atomic<bool>* stop)
{
    if (HasCrowdedElement(xml.constData(), xml.size())) {
        *error = QLatin1String(kCrowdedElement);
        return std::nullopt;
    }
    QXmlStreamReader reader(xml);
    if (!ReachRootWithoutDocumentType(reader, error))
        return std::nullopt;
    for (; !reader.atEnd(); reader.readNext()) {
        if (stop && *stop) {
            *error = QStringLiteral("stopped");
            return std::nullopt;
        }
        if (reader.tokenType() != QXmlStreamReader::StartElement ||
            reader.name().compare(QLatin1String("packages"), Qt::CaseInsensitive) != 0)
            continue;
        ManifestOffer offer;
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            if (QString* field = OfferField(offer, attribute.name()))
                *field = attribute.value().toString();
        if (!offer.version.isEmpty())
            return offer;
    }
    *error = reader.hasError() ? reader.errorString() : QStringLiteral("no \"packages\" element with a version");
    return std::nullopt;
}

std::optional<std::vector<DriverUpdateEntry>> ReadInstallerAnswer(const QString& xml, QString* error,
                                                                  std::size_t* left)
{
    if (left)
        *left = 0;
    if (HasCrowdedElement(reinterpret_cast<const char16_t*>(xml.utf16()), xml.size())) {
        *error = QLatin1String(kCrowdedElement);
        return std::nullopt;
    }
    QXmlStreamReader scan(xml);
    if (!ReachRootWithoutDocumentType(scan, error))
        return std::nullopt;
    QDomDocument document;
    QXmlStreamReader reader(xml);
    QString parseError;
    if (!document.setContent(&reader, false, &parseError)) {
        *error = parseError;
        return std::nullopt;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("DriverUpdate")) {
        *error = QStringLiteral("the root element is not \"DriverUpdate\"");
        return std::nullopt;
    }
    // The first child element is never a build; when it is "Available" it
    // must say "True".
    const QDomElement first = root.firstChildElement();
    if (first.tagName() == QLatin1String("Available") && first.text() != QLatin1String("True")) {
        *error = QStringLiteral("nothing is available");
        return std::nullopt;
    }
    std::vector<DriverUpdateEntry> builds;
    for (QDomElement build = first.nextSiblingElement(QStringLiteral("BuidInfo")); !build.isNull();
         build = build.nextSiblingElement(QStringLiteral("BuidInfo"))) {
        if (auto entry = ReadBuild(build)) {
            if (builds.size() < MaxAnswerBuilds)
                builds.push_back(std::move(*entry));
            else if (left)
                ++*left;
        }
    }
    return builds;
}

QString TextOfDataBlock(const void* data, std::uint32_t bytes)
{
    const auto* units = static_cast<const unsigned char*>(data);
    QString text;
    text.reserve(static_cast<int>(bytes / 2));
    for (std::uint32_t i = 0; data && i + 1 < bytes; i += 2) {
        const char16_t unit = static_cast<char16_t>(units[i] | (units[i + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace Runtime
