#pragma once
// The news feed as the maker's server publishes it: a JSON array of items
// (tag, expires, id, title, txt, lnk, logo_img, background_img), read into
// elements and filtered for the brand, parental controls and expiry; and the
// rules that keep feed text from naming files or opening programs.
#include "areas/home/runtime/NewsFeedElement.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace Runtime::NewsFeedDocument {

// The largest feed read, in bytes, and the most items taken from one feed.
constexpr std::size_t MaxFeedBytes = 1024 * 1024;
constexpr std::size_t MaxItems = 500;
// The longest item id that names a picture file.
constexpr int MaxIdLength = 128;

struct Item {
    NewsFeedElement element;
    QString logoAddress;
    QString backgroundAddress;
};

struct Filter {
    QString brand;            // lower-case product name; empty takes every tag
    bool parentalRestricted;  // drops items tagged "adult"
    QDateTime now;            // items that expired before it are dropped
};

// The items that pass the filter, in feed order (a later item of the same
// id comes after the earlier one: the reader keeps the last). Nothing when
// the document is not a JSON array; error says why. Items that are not
// objects are skipped; members that are not strings read as empty. A link
// that is not an http or https address reads as empty. What was skipped or
// changed is told in notes, one line each.
std::optional<std::vector<Item>> Read(const QByteArray& json, const Filter& filter, QString* error,
                                      QStringList* notes);

// "M/d/yyyy hh:mm", else "M/d/yy hh:mm" (years below 2000 moved a century
// on), in local time; invalid when neither fits.
QDateTime ReadExpiry(const QString& text);

// Whether an id may be part of a file name: 1 to MaxIdLength characters,
// none a path separator, a control character or one that the banner's
// picture address would read otherwise ('%', '#', '?'), and no "..".
bool IsSafeId(const QString& id);
// The extension of the last name of the address's path: 1-5 ASCII letters
// or digits after its last '.'; empty when there is none such.
QString PictureExtension(const QString& address);
// Whether the text is an absolute http or https address with a host.
bool IsWebAddress(const QString& address);

} // namespace Runtime::NewsFeedDocument
