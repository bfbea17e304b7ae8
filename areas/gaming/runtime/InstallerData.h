#pragma once
// The content ids of an Origin game's installer data file
// (__Installer\installerdata.xml): the numbers of the contentID elements of
// its first contentIDs block. The file is the game's, written by whoever
// installed it: no DTD is accepted (so no entity is ever expanded, and
// nothing outside the file is read) and at most MaxBytes of it are read.
#include <QList>

class QIODevice;

namespace Runtime_GameManager {

class OriginGameInstallerDataParser {
public:
    static constexpr long long MaxBytes = 1 << 20;
    // Further ids of a block are left out.
    static constexpr int MaxIds = 1000;

    // Reads the device from where it stands: true when the document is
    // well-formed up to the end of its first contentIDs block (or to its own
    // end when it has none); false for anything else: not XML, a DTD, an
    // entity it does not know, more than MaxBytes. The ids read before a
    // failure stay in ids.
    bool Parse(QIODevice& device);

    QList<int> ids;
};

} // namespace Runtime_GameManager
