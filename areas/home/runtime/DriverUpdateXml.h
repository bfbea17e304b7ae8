#pragma once
// The two XML documents of the driver update: the manifest that the maker's
// server sends inside its package, and the answer that the installer sends to
// the host. Both come from outside the host: a document with a document type
// declaration is refused (no entity of theirs is ever expanded).
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Runtime {

// The most attributes one element of either document may carry. Both
// documents need four at most; the XML reader compares each attribute with
// every earlier one of its element, so a document with an element of more is
// refused before it is read.
constexpr int MaxAttributesPerElement = 32;
// The most builds taken from one installer answer: an installer offers a
// certified and a beta build, and the page lists every build kept.
constexpr std::size_t MaxAnswerBuilds = 16;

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

// nullopt, with the reason, when the document holds no such element, breaks
// off before one, or stop was raised while it was read.
std::optional<ManifestOffer> ReadManifest(const QByteArray& xml, QString* error,
                                          const std::atomic<bool>* stop = nullptr);

// The installer's answer: root "DriverUpdate" whose first child element is
// "Available" with the text "True", then "BuidInfo" elements (attribute
// "Name"; children "HasUpdate", "Version", "ReleaseNotes"). The builds whose
// "HasUpdate" is "True", in document order; a child that is missing reads
// empty. At most MaxAnswerBuilds are taken; left counts those marked newer
// beyond them. nullopt, with the reason, for a document that is not such an
// answer.
std::optional<std::vector<DriverUpdateEntry>> ReadInstallerAnswer(const QString& xml, QString* error,
                                                                  std::size_t* left = nullptr);

// The text of a data block sent by another process: UTF-16 code units
// (little-endian), up to the first NUL or the end of the block; an odd last
// byte is not part of the text.
QString TextOfDataBlock(const void* data, std::uint32_t bytes);

} // namespace Runtime
