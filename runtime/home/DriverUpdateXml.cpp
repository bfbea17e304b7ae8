/*
 * Turns two XML documents and one raw data block into typed values. Both XML readers first run
 * ReachRootWithoutDocumentType, which stops at the first element, and go on only when no document
 * type was met. The manifest is then read as a stream up to the first usable element, while the
 * installer's answer is loaded whole into a DOM and walked by siblings. Failures come back as
 * nullopt with a reason in *error, which must not be null.
 */
#include "runtime/home/DriverUpdateXml.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

namespace Runtime {

namespace {

// Reads tokens until the first start element; false, with the reason, when
// the document declares a document type or breaks off before any element.
bool ReachRootWithoutDocumentType(QXmlStreamReader& reader, QString* error)
{
    // A document type can stand only before the root element, so stopping at the first start
    // element is enough to find one. atEnd also becomes true on a parse error, which ends the
    // loop.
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
    // Stays false when "HasUpdate" is missing, so such a build is dropped. The text must be
    // exactly "True": "true" or "1" also drops it.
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

std::optional<ManifestOffer> ReadManifest(const QByteArray& xml, QString* error)
{
    QXmlStreamReader reader(xml);
    if (!ReachRootWithoutDocumentType(reader, error))
        return std::nullopt;
    // The reader already stands on the root element, so the token is tested before the first
    // readNext; advancing first would miss a root that is itself "packages".
    for (; !reader.atEnd(); reader.readNext()) {
        if (reader.tokenType() != QXmlStreamReader::StartElement ||
            reader.name().compare(QLatin1String("packages"), Qt::CaseInsensitive) != 0)
            continue;
        ManifestOffer offer;
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            if (QString* field = OfferField(offer, attribute.name()))
                *field = attribute.value().toString();
        // A "packages" element without a version is passed over and the search goes on. Returning
        // here leaves the rest unread, so damage after this element does not matter.
        if (!offer.version.isEmpty())
            return offer;
    }
    *error = reader.hasError() ? reader.errorString() : QStringLiteral("no \"packages\" element with a version");
    return std::nullopt;
}

std::optional<std::vector<DriverUpdateEntry>> ReadInstallerAnswer(const QString& xml, QString* error)
{
    QXmlStreamReader scan(xml);
    if (!ReachRootWithoutDocumentType(scan, error))
        return std::nullopt;
    QDomDocument document;
    // The scan has used up its reader, so the DOM needs a second one that starts again at the
    // beginning of the text.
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
    // A root without children gives a null first element, whose sibling is null too: the result is
    // then an empty list, not nullopt.
    for (QDomElement build = first.nextSiblingElement(QStringLiteral("BuidInfo")); !build.isNull();
         build = build.nextSiblingElement(QStringLiteral("BuidInfo"))) {
        if (auto entry = ReadBuild(build))
            builds.push_back(std::move(*entry));
    }
    return builds;
}

QString TextOfDataBlock(const void* data, std::uint32_t bytes)
{
    const auto* units = static_cast<const unsigned char*>(data);
    QString text;
    text.reserve(static_cast<int>(bytes / 2));
    // Testing i + 1 keeps the pair inside the block: with 5 bytes the pairs at 0 and 2 are read
    // and byte 4 is left out. Null data gives an empty text.
    for (std::uint32_t i = 0; data && i + 1 < bytes; i += 2) {
        // The low byte comes first whatever the host's byte order: 0x41 0x00 becomes 0x0041, "A".
        const char16_t unit = static_cast<char16_t>(units[i] | (units[i + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace Runtime
