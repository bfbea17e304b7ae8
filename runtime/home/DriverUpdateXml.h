#pragma once
// The two XML documents of the driver update: the manifest that the maker's
// server sends inside its package, and the answer that the installer sends to
// the host. Both come from outside the host: a document with a document type
// declaration is refused (no entity of theirs is ever expanded).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Runtime {

// One build on offer.
struct DriverUpdateEntry {
    QString buildName; // "WHQL", "Beta", or the name the installer gave
    QString version;
    QString releaseNotes; // address of the release-notes page
};

// The versions the manifest offers: its first "packages" element (name in any
// case) with a non-empty "version" attribute; attribute names in any case, a
// later attribute of the same name wins.
struct ManifestOffer {
    QString version;
    QString releaseNotes;
    QString betaVersion;
    QString betaReleaseNotes;
};

// nullopt, with the reason, when the document holds no such element or
// breaks off before one.
std::optional<ManifestOffer> ReadManifest(const QByteArray& xml, QString* error);

// The installer's answer: root "DriverUpdate" whose first child element is
// "Available" with the text "True", then "BuidInfo" elements (attribute
// "Name"; children "HasUpdate", "Version", "ReleaseNotes"). The builds whose
// "HasUpdate" is "True", in document order; a child that is missing reads
// empty. nullopt, with the reason, for a document that is not such an answer.
std::optional<std::vector<DriverUpdateEntry>> ReadInstallerAnswer(const QString& xml, QString* error);

// The text of a data block sent by another process: UTF-16 code units
// (little-endian), up to the first NUL or the end of the block; an odd last
// byte is not part of the text.
QString TextOfDataBlock(const void* data, std::uint32_t bytes);

} // namespace Runtime
