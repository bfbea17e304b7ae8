// The "branding" image provider: the OEM logo of the machine's preference,
// else a 1 x 1 transparent image.
#include "ui/common/BrandingImageProvider.h"

#include "core/base/ServiceLocator.h"
#include "platform/Registry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using UI_Common::BrandingImageProvider;

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";

// The machine's "OEMLogo" preference, read afresh by the next preferences object.
void SetOemLogo(const QString& path)
{
    // An empty path stands for "no preference": the value is deleted, not stored as an empty
    // string.
    if (path.isEmpty())
        Platform::Registry::DeleteValue(Platform::Hive::LocalMachine, kHostKey, "OEMLogo");
    else
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, kHostKey, "OEMLogo",
                                                 Platform::RegValue::String(path.toStdString())));
    // This comes after the registry change, because a preferences object made earlier could still
    // hold the old path.
    ServiceLocator::DestroyAll();
}

// The CRC-32 that PNG uses: it starts with all bits set, takes the lowest bit first and is
// inverted at the end. With a wrong sum a reader could reject the chunk before it gets to what the
// test is about.
quint32 Crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char byte : data) {
        crc ^= static_cast<quint8>(byte);
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in for set bits only.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores numbers with the highest byte first: 48 becomes 00 00 00 30.
QByteArray BigEndian(quint32 value)
{
    const quint32 be = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&be), sizeof be);
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk is
// thus 12 bytes long with a length of 0.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data)
{
    return BigEndian(data.size()) + type + data + BigEndian(Crc32(type + data));
}

// A well-formed PNG file announcing a picture of this size, with no pixel data.
QByteArray PngWithoutPixels(quint32 width, quint32 height)
{
    // The explicit length is needed because the literal contains zero bytes; without it the array
    // would end at the first one. With the two sizes the header has the 13 bytes PNG asks for.
    const QByteArray header = BigEndian(width) + BigEndian(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", {}) +
           PngChunk("IEND", {});
}

class BrandingImageProviderTest : public ::testing::Test {
protected:
    // Takes the preference back after each test, also when an assertion ended it early.
    void TearDown() override { SetOemLogo({}); }

    // The file is closed when the QFile goes out of scope, so its content is complete by the time
    // the caller has the path.
    QString Write(const char* name, const QByteArray& data)
    {
        QFile file(dir_.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    }
    // The format is given explicitly, so a name such as "logo.bin" still gets PNG content.
    QString Picture(const char* name, QSize size, QColor colour = Qt::red)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir_.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Each request has a new provider, so no answer can come from a picture an earlier one had
    // loaded.
    static QImage Request(const QString& id, QSize* size, QSize requested = {})
    {
        BrandingImageProvider provider;
        return provider.requestImage(id, size, requested);
    }
    static void ExpectTransparentPixel(const QImage& image, const QSize& size)
    {
        EXPECT_EQ(size, QSize(1, 1));
        // The size is asserted first, since reading pixel (0, 0) of an empty image would be out of
        // range.
        ASSERT_EQ(image.size(), QSize(1, 1));
        EXPECT_EQ(image.format(), QImage::Format_ARGB32);
        EXPECT_EQ(image.pixel(0, 0), 0u);
    }

    QTemporaryDir dir_;
};

TEST_F(BrandingImageProviderTest, LogosThatCannotBeUsedGiveTheTransparentPixelAndALogLine)
{
    ASSERT_TRUE(dir_.isValid());
    const QString fifo = dir_.filePath("fifo.png");
    // Opening a pipe that has no writer blocks, so a provider that opened it before looking at its
    // type would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir_.filePath("zero.png");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));

    struct Case {
        const char* what;
        // A function, so that the file is made when its case comes up and not while the table is
        // built.
        std::function<QString()> path;
        const char* logged;
    };
    // The limit is 4096 in each direction, tested from both sides with 4097 x 1 and 1 x 4097. The
    // picture of 30000 x 30000 exists in its header only; decoded at four bytes a pixel it would
    // take 3.6 GB.
    std::vector<Case> cases = {
        {"missing file", [&] { return dir_.filePath("missing.png"); }, "no such file"},
        {"folder", [&] { return dir_.path(); }, "not a regular file"},
        {"pipe", [&] { return fifo; }, "not a regular file"},
        {"link to /dev/zero", [&] { return zero; }, "not a regular file"},
        {"text", [&] { return Write("text.png", "not a picture at all\n"); }, "not a picture"},
        {"empty file", [&] { return Write("empty.png", {}); }, "not a picture"},
        {"picture without pixels", [&] { return Write("cut.png", PngWithoutPixels(48, 20)); }, "not used"},
        {"huge header", [&] { return Write("huge.png", PngWithoutPixels(30000, 30000)); }, "larger than 4096"},
        {"one pixel too wide", [&] { return Picture("wide.png", {4097, 1}); }, "larger than 4096"},
        {"one pixel too high", [&] { return Picture("high.png", {1, 4097}); }, "larger than 4096"},
    };
    if (::geteuid() != 0) // the superuser reads every file
        cases.push_back({"unreadable",
                         [&] {
                             // The picture must be saved before its permissions are taken away.
                             const QString path = Picture("locked.png", {8, 8});
                             ::chmod(QFile::encodeName(path).constData(), 0);
                             return path;
                         },
                         "not a picture or not readable"});

    for (const Case& c : cases) {
        // A new capture for each case, so the single line expected below belongs to this logo.
        KxTest::CapturedLog log;
        SetOemLogo(c.path());
        QSize size;
        ExpectTransparentPixel(Request("OEMLogo", &size), size);
        const auto lines = KxTest::Matching(log, "BrandingImageProvider: OEM logo");
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << c.what << ": " << lines[0];
    }
}

TEST_F(BrandingImageProviderTest, TheLogoComesAtItsOwnSizeForItsIdOnly)
{
    ASSERT_TRUE(dir_.isValid());
    KxTest::CapturedLog log;
    SetOemLogo(Picture("logo.bin", {48, 20}, QColor(10, 200, 30))); // told by its content, not its name
    QSize size;
    // The requested 10 x 10 is not applied: the picture comes back at its own 48 x 20, and so does
    // the reported size.
    const QImage logo = Request("OEMLogo", &size, QSize(10, 10));
    EXPECT_EQ(size, QSize(48, 20));
    EXPECT_EQ(logo.size(), QSize(48, 20));
    // The last pixel, in the bottom right corner, shows that the picture was read to its end.
    EXPECT_EQ(QColor(logo.pixel(47, 19)), QColor(10, 200, 30));

    // The largest logo taken.
    SetOemLogo(Picture("largest.png", {4096, 2}));
    EXPECT_EQ(Request("OEMLogo", &size).size(), QSize(4096, 2));

    // Any other id, exact case included; no preference at all.
    for (const char* id : {"oemlogo", "Logo", "", "OEMLogo/x"})
        ExpectTransparentPixel(Request(QString::fromLatin1(id), &size), size);
    SetOemLogo({});
    ExpectTransparentPixel(Request("OEMLogo", &size), size);
    // An unknown id and a missing preference are ordinary cases and leave no line, unlike a logo
    // that cannot be used.
    EXPECT_TRUE(KxTest::Matching(log, "BrandingImageProvider").empty());
}

} // namespace
