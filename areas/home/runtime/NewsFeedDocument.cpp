/*
 * Turns the raw bytes of a feed into filtered items, and holds the text checks the picture cache
 * uses before it builds a file name. Read tests the size and the JSON shape first, then puts every
 * object's tag and expiry through Rejection and copies the other members only when it passes. A
 * refused document sets error and gives no list, while a refused item only adds a note. Nothing is
 * kept between calls.
 */
#include "areas/home/runtime/NewsFeedDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

namespace Runtime::NewsFeedDocument {

namespace {

QString Member(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toString();
}

// Why the item does not pass; empty when it does.
QString Rejection(const QString& tag, const QString& expires, const Filter& filter)
{
    // A substring match that respects case: Read lower-cases the tag, so a brand with a capital in
    // it would match nothing.
    if (!filter.brand.isEmpty() && !tag.contains(filter.brand))
        return QStringLiteral("its tag '%1' does not name %2").arg(tag, filter.brand);
    if (filter.parentalRestricted && tag.contains(QLatin1String("adult")))
        return QStringLiteral("it is for adults");
    const QDateTime expiry = ReadExpiry(expires);
    if (!expiry.isValid())
        return QStringLiteral("its expiry '%1' is not a time").arg(expires);
    // An item that expires exactly at filter.now still passes.
    if (expiry < filter.now)
        return QStringLiteral("it expired at %1").arg(expires);
    return {};
}

} // namespace

std::optional<std::vector<Item>> Read(const QByteArray& json, const Filter& filter, QString* error,
                                      QStringList* notes)
{
    if (static_cast<std::size_t>(json.size()) > MaxFeedBytes) {
        *error = QStringLiteral("the feed has %1 bytes, more than %2").arg(json.size()).arg(MaxFeedBytes);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull() || !document.isArray()) {
        *error = document.isNull() ? parseError.errorString() : QStringLiteral("the feed is not an array");
        return std::nullopt;
    }
    std::vector<Item> items;
    const QJsonArray array = document.array();
    for (int index = 0; index < array.size(); ++index) {
        if (!array.at(index).isObject())
            continue;
        // The limit counts accepted items, not array entries: 600 entries of which 200 are
        // rejected give 400 items and never reach it.
        if (items.size() == MaxItems) {
            notes->append(QStringLiteral("only the first %1 items are read").arg(MaxItems));
            break;
        }
        const QJsonObject object = array.at(index).toObject();
        Item item;
        NewsFeedElement& element = item.element;
        element.id = Member(object, "id");
        element.tag = Member(object, "tag").toLower();
        element.expires = Member(object, "expires");
        const QString rejection = Rejection(element.tag, element.expires, filter);
        if (!rejection.isEmpty()) {
            // The id is cut for the note only; the element keeps it whole.
            notes->append(QStringLiteral("item '%1' is skipped: %2").arg(element.id.left(MaxIdLength), rejection));
            continue;
        }
        element.title = Member(object, "title");
        element.text = Member(object, "txt");
        element.link = Member(object, "lnk");
        if (!element.link.isEmpty() && !IsWebAddress(element.link)) {
            notes->append(QStringLiteral("item '%1' has a link that is not a web address; it opens nothing")
                              .arg(element.id.left(MaxIdLength)));
            element.link.clear();
        }
        item.logoAddress = Member(object, "logo_img");
        item.backgroundAddress = Member(object, "background_img");
        items.push_back(std::move(item));
    }
    return items;
}

QDateTime ReadExpiry(const QString& text)
{
    // Numbers only, but read in the C locale whatever the user's.
    const QLocale c = QLocale::c();
    QDateTime expiry = c.toDateTime(text, QStringLiteral("M/d/yyyy hh:mm"));
    if (expiry.isValid())
        return expiry;
    expiry = c.toDateTime(text, QStringLiteral("M/d/yy hh:mm"));
    // Qt puts a two-digit year in the 1900s: "10/21/15 07:28" reads as 1915 and becomes 2015.
    if (expiry.isValid() && expiry.date().year() < 2000)
        expiry = expiry.addYears(100);
    return expiry;
}

bool IsSafeId(const QString& id)
{
    if (id.isEmpty() || id.size() > MaxIdLength || id.contains(QLatin1String("..")))
        return false;
    for (const QChar c : id)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('#') ||
            c == QLatin1Char('?') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString PictureExtension(const QString& address)
{
    const QString path = QUrl(address).path();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString extension = name.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 5)
        return {};
    // isLetterOrNumber also accepts letters outside ASCII, hence the separate bound.
    for (const QChar c : extension)
        if (c.unicode() > 0x7F || !c.isLetterOrNumber())
            return {};
    return extension;
}

bool IsWebAddress(const QString& address)
{
    // Strict mode refuses malformed text instead of repairing it. The host is tested apart because
    // "http:logo.png" has a scheme but no host.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace Runtime::NewsFeedDocument
