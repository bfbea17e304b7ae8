// The news feed, which the network delivers: the document, and the names and
// addresses its items give for picture files.
#include "areas/home/runtime/NewsFeedDocument.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Document = Runtime::NewsFeedDocument;
    // A fixed time instead of the clock lets the same input take the same path on every run, so a
    // crash can be reproduced.
    static const QDateTime now(QDate(2024, 3, 1), QTime(12, 0));
    QString error;
    QStringList notes;
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const bool restricted : {false, true}) {
        const auto items = Document::Read(json, {QStringLiteral("velar"), restricted, now}, &error, &notes);
        // Moves on instead of returning, so a document refused with restricted false is still read
        // with it true.
        if (!items)
            continue;
        for (const Document::Item& item : *items) {
            Document::IsSafeId(item.element.id);
            for (const QString& address : {item.logoAddress, item.backgroundAddress}) {
                // Both addresses come straight from the feed, yet the extension must stay within 5
                // characters; a sixth traps.
                const QString extension = Document::PictureExtension(address);
                if (extension.size() > 5)
                    __builtin_trap();
                Document::IsWebAddress(address);
            }
        }
    }
    return 0;
}
