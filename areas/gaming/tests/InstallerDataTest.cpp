// The reader of an Origin game's installer data: the ids of the first
// contentIDs block, and what it refuses (not XML, a DTD, unknown entities,
// more than its bound) without reading a huge file whole.
#include "areas/gaming/runtime/InstallerData.h"

#include <QBuffer>
#include <QIODevice>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using Runtime_GameManager::OriginGameInstallerDataParser;

namespace {

// Keeps the return value beside the ids because a failed parse can still leave ids behind: the
// unclosed block below expects false together with {5}.
struct ParseResult {
    bool ok;
    QList<int> ids;
};

ParseResult ParseText(const QByteArray& text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    OriginGameInstallerDataParser parser;
    const bool ok = parser.Parse(buffer);
    // The ids are taken whatever Parse returned, so the failing cases can check what had been
    // collected before the error.
    return {ok, parser.ids};
}

// A file of a gigabyte without the gigabyte: a head, then one unit repeated,
// counting what was read of it.
class EndlessDevice : public QIODevice {
public:
    // The unit must not be empty, since readData takes a remainder by its size. The device opens
    // itself here, so a test can hand it straight to Parse.
    EndlessDevice(QByteArray head, QByteArray unit) : head_(std::move(head)), unit_(std::move(unit))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // The base class answers from bytesAvailable(), which is 0 for a sequential device with
    // nothing buffered, so without this override the device would seem finished before its first
    // read.
    bool atEnd() const override { return produced_ >= kSize; }
    // Counts what readData handed out, including bytes QIODevice read ahead into its own buffer,
    // so it can exceed what the parser consumed.
    qint64 Produced() const { return produced_; }
    static constexpr qint64 kSize = qint64(1) << 30;

protected:
    // Fills the request piece by piece, with produced_ as the one position. With the 18-byte head
    // and 24-byte unit of the first test, position 50 lies past the head, and (50 - 18) % 24 = 8,
    // so copying resumes at byte 8 of the unit and takes at most 16 bytes before the loop starts
    // the next copy.
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 n = 0;
        while (n < maxSize && produced_ < kSize) {
            const QByteArray& from = produced_ < head_.size() ? head_ : unit_;
            const qint64 at = produced_ < head_.size() ? produced_ : (produced_ - head_.size()) % unit_.size();
            const qint64 take = std::min(maxSize - n, from.size() - at);
            std::memcpy(data + n, from.constData() + at, static_cast<size_t>(take));
            n += take;
            produced_ += take;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray head_;
    QByteArray unit_;
    qint64 produced_ = 0;
};

// Each level repeats the one before ten times, so lol9 would expand to 10^8 copies of "lol", some
// 300 million characters. The plain 71 after it must not be read either: the case expects no ids.
const char kLaughs[] = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<game><contentIDs><contentID>&lol9;</contentID><contentID>71</contentID></contentIDs></game>)";

} // namespace

TEST(InstallerData, ReadsTheIdsOfTheFirstContentIdsBlockOnly)
{
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        QList<int> ids;
    };
    // A file without ids still counts as success; failure is for broken or refused input. Each
    // piece of text converts by itself: " 1002 " gives 1002, "12x" is skipped, -4 is kept, and the
    // comment between 1 and 2 makes two ids, not 12.
    const Case cases[] = {
        {"two ids, a second block", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DiPManifest version=\"4.0\">"
         "<contentIDs><contentID>1001</contentID><contentID> 1002 </contentID></contentIDs>"
         "<contentIDs><contentID>9</contentID></contentIDs></DiPManifest>", true, {1001, 1002}},
        {"the block's end stops the reading", "<a><contentIDs><contentID>3</contentID></contentIDs></a><<<not xml",
         true, {3}},
        {"no block", "<a><b/>text</a>", true, {}},
        {"an id outside a block", "<a><contentID>7</contentID></a>", true, {}},
        {"names in another case", "<a><ContentIDs><contentID>7</contentID></ContentIDs>"
         "<contentIDs><ContentID>8</ContentID></contentIDs></a>", true, {}},
        {"texts that are no number", "<a><contentIDs><contentID>abc</contentID><contentID></contentID>"
         "<contentID>12x</contentID><contentID>-4</contentID></contentIDs></a>", true, {-4}},
        {"a comment splits a text", "<a><contentIDs><contentID>1<!-- c -->2</contentID></contentIDs></a>",
         true, {1, 2}},
        {"not XML", "this is no installer data", false, {}},
        {"empty", "", false, {}},
        {"ids before a broken end", "<a><contentIDs><contentID>5</contentID><contentID>6</cont", false, {5}},
        {"an unclosed block", "<a><contentIDs><contentID>5</contentID>", false, {5}},
        {"a DTD (entities)", kLaughs, false, {}},
        {"an external entity", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<a><contentIDs><contentID>&x;</contentID></contentIDs></a>", false, {}},
        {"an undeclared entity", "<a><contentIDs><contentID>4</contentID><contentID>&x;</contentID>"
         "</contentIDs></a>", false, {4}},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseText(c.text);
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.ids, c.ids) << c.what;
    }
}

TEST(InstallerData, AHugeFileIsReadOnlyUpToItsBound)
{
    // One endless block: refused at the bound, with the ids up to the cap.
    EndlessDevice endless("<game><contentIDs>", "<contentID>1</contentID>");
    // Each device gets a fresh parser, so the ids counted belong to one parse.
    OriginGameInstallerDataParser parser;
    EXPECT_FALSE(parser.Parse(endless));
    EXPECT_LE(endless.Produced(), OriginGameInstallerDataParser::MaxBytes);
    // Holds only while MaxIds units of 24 bytes, after the 18 of the head, fit within MaxBytes;
    // keep that in mind when changing either constant.
    EXPECT_EQ(parser.ids.size(), OriginGameInstallerDataParser::MaxIds);

    // A block closed early, then a gigabyte: the ids, and nothing more read.
    EndlessDevice tail("<game><contentIDs><contentID>3</contentID></contentIDs>", "<junk>");
    OriginGameInstallerDataParser early;
    EXPECT_TRUE(early.Parse(tail));
    EXPECT_EQ(early.ids, QList<int>{3});
    // The head is 55 bytes long; the wide limit leaves room for buffered read-ahead while still
    // proving an early stop.
    EXPECT_LT(tail.Produced(), 64 * 1024);

    // A gigabyte of DTD is refused at its bound too.
    EndlessDevice dtd("<!DOCTYPE a [", "<!ENTITY x \"y\">");
    OriginGameInstallerDataParser declared;
    EXPECT_FALSE(declared.Parse(dtd));
    EXPECT_LE(dtd.Produced(), OriginGameInstallerDataParser::MaxBytes);
}
