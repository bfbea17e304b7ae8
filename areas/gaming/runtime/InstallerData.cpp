/*
 * Pulls numeric ids out of an XML file with a streaming reader fed in chunks of 16 KiB. Parse
 * takes token after token, adds a chunk when the reader runs dry, and uses two flags to know
 * whether text belongs to an id. ids is appended to and not cleared, so a parser used twice holds
 * the ids of both runs.
 */
#include "areas/gaming/runtime/InstallerData.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>

namespace Runtime_GameManager {

bool OriginGameInstallerDataParser::Parse(QIODevice& device)
{
    static const QString contentIds = QStringLiteral("contentIDs");
    static const QString contentId = QStringLiteral("contentID");
    constexpr qint64 kChunk = 16 * 1024;
    QXmlStreamReader reader;
    qint64 consumed = 0;
    bool inContentIds = false;
    bool inContentId = false;
    // Consecutive text pieces of one contentID element, read as one.
    QString text;
    // Pieces "12" and "34" of one element become 1234. Text that is no number is dropped without
    // failing the parse.
    const auto takeText = [&] {
        if (text.isEmpty())
            return;
        bool ok = false;
        const int id = text.trimmed().toInt(&ok, 10);
        if (ok && ids.size() < MaxIds)
            ids.append(id);
        text.clear();
    };
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            // A premature end just means the reader has used up its input; other errors are final.
            if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                return false;
            // More input wanted: the next chunk, within the bound.
            if (consumed >= MaxBytes || device.atEnd())
                return false;
            // The bound of 1048576 bytes allows 64 full chunks.
            const QByteArray chunk = device.read(std::min(kChunk, MaxBytes - consumed));
            if (chunk.isEmpty())
                return false;
            consumed += chunk.size();
            reader.addData(chunk);
            continue;
        }
        // Text is complete once another kind of token comes, so it is taken before that token can
        // end the parse.
        if (token != QXmlStreamReader::Characters)
            takeText();
        switch (token) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;
        case QXmlStreamReader::StartElement:
            if (reader.name() == contentIds)
                inContentIds = true;
            else if (reader.name() == contentId && inContentIds)
                inContentId = true;
            break;
        case QXmlStreamReader::EndElement:
            // Only the first block is read.
            if (reader.name() == contentIds)
                return true;
            if (reader.name() == contentId && inContentId)
                inContentId = false;
            break;
        case QXmlStreamReader::Characters:
            if (inContentId)
                text += reader.text();
            break;
        case QXmlStreamReader::EndDocument:
            return true;
        default:
            break;
        }
    }
}

} // namespace Runtime_GameManager
