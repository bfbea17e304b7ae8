// The game icons: pictures of the machine's files through the shell as the
// gaming page asks for them, directly and through a QML image.
#include "areas/gaming/pages/GameImageProvider.h"

#include "platform/MachineRoot.h"
#include "tests/support/TempMachine.h"
#include "tests/support/EventWait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QGuiApplication>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using UI_GameManager::GameImageProvider;

class GameIcons : public ::testing::Test {
protected:
    // A picture of one colour at the machine's "C:\Games\<name>".
    static void Picture(const std::string& name, QSize size, QRgb argb, const char* format = nullptr)
    {
        const fs::path path = Platform::MachineRoot() / "Games" / name;
        fs::create_directories(path.parent_path());
        QImage image(size, QImage::Format_ARGB32);
        image.fill(argb);
        QImageWriter writer(QString::fromStdString(path.string()), format);
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    }
    static void File(const std::string& name)
    {
        const fs::path path = Platform::MachineRoot() / "Games" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "MZ";
    }
    QImage Request(const QString& id, QSize requested = {})
    {
        QSize size;
        QImage image = provider.requestImage(id, &size, requested);
        if (!image.isNull())
            EXPECT_EQ(size, image.size()) << id.toStdString();
        return image;
    }
    static QRgb Stored(const QImage& image) { return reinterpret_cast<const QRgb*>(image.constScanLine(0))[0]; }

    struct Case {
        const char* name;
        QString id;
        QSize requested;
        QSize expected; // 0 x 0: the gaming picture in its place
    };
    // Each case's answer has its size, or is the gaming picture.
    void ExpectPictures(std::initializer_list<Case> cases)
    {
        const QImage gaming = Request(QString());
        for (const Case& c : cases) {
            const QImage image = Request(c.id, c.requested);
            if (c.expected.isEmpty())
                EXPECT_TRUE(image == gaming) << c.name << ": " << image.width() << " x " << image.height();
            else
                EXPECT_EQ(image.size(), c.expected) << c.name;
        }
    }

    KxTest::TempMachine machine;
    GameImageProvider provider;
};

// What the shell shows for a path: a picture file itself, the picture beside
// a program; the gaming picture for a missing file, a file without a picture
// or a path too long for the shell (never no answer, which QML reports as a
// failure); the two ids of the page's own pictures.
TEST_F(GameIcons, EachPathGetsItsPicture)
{
    Picture("Small/small.png", {16, 16}, 0xff102030);
    Picture("Large/large.png", {64, 64}, 0xff102030);
    File("Beside/beside.exe");
    Picture("Beside/beside.ico", {32, 32}, 0xff405060, "ico");
    File("Bare/bare.exe");
    // A picture whose Windows path has the 259 characters the shell takes.
    const std::string deep = std::string(130, 'd') + "/" + std::string(115, 'e') + ".png";
    Picture(deep, {32, 32}, 0xff405060);
    const QString longest = QStringLiteral("C:\\Games\\") + QString::fromStdString(deep).replace('/', '\\');
    ASSERT_EQ(longest.size(), 259);
    // A picture beside the machine's root, reached with "..".
    const fs::path outside = Platform::MachineRoot().parent_path() / (Platform::MachineRoot().filename().string() + ".png");
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(0xff405060);
        ASSERT_TRUE(image.save(QString::fromStdString(outside.string())));
    }

    ExpectPictures({
        {"a picture smaller than asked is scaled up", "file:///C:\\Games\\Small\\small.png", {}, {32, 32}},
        {"a larger one is decoded at the size asked", "file:///C:\\Games\\Large\\large.png", {}, {32, 32}},
        {"the requested size", "file:///C:\\Games\\Small\\small.png", {48, 48}, {48, 48}},
        {"the picture beside a program", "file:///C:\\Games\\Beside\\beside.exe", {}, {32, 32}},
        {"a file URL with slashes", "file:///C:/Games/Beside/beside.exe", {}, {32, 32}},
        {"a Windows path", "C:\\Games\\Beside\\beside.exe", {}, {32, 32}},
        {"a program without a picture", "file:///C:\\Games\\Bare\\bare.exe", {}, {0, 0}},
        {"a missing file", "file:///C:\\Games\\missing.exe", {}, {0, 0}},
        {"the longest path the shell takes", longest, {}, {32, 32}},
        {"a longer one is not cut to it", longest + QStringLiteral("\\x.exe"), {}, {0, 0}},
        {"a picture out of the machine", QStringLiteral("C:\\..\\%1.png")
                                             .arg(QString::fromStdString(Platform::MachineRoot().filename().string())),
         {}, {0, 0}},
        {"a size larger than a tile shows is bounded", "file:///C:\\Games\\Small\\small.png", {5000, 5000},
         {256, 256}},
    });

    fs::remove(outside);
    EXPECT_EQ(Request(QString()).size(), QSize(32, 32)) << "the gaming picture";
    EXPECT_EQ(Request(QStringLiteral(":global")).size(), QSize(64, 64)) << "the global settings' picture";
}

// A FIFO or a device in a picture's place is never waited on nor read: the
// gaming picture stands for it, and a program takes its other picture.
TEST_F(GameIcons, APictureThatIsNoRegularFileIsNeverRead)
{
    const fs::path games = Platform::MachineRoot() / "Games";
    fs::create_directories(games / "Special");
    ASSERT_EQ(::mkfifo((games / "Special" / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", games / "Special" / "zero.ico");
    File("Special/piped.exe");
    ASSERT_EQ(::mkfifo((games / "Special" / "piped.ico").c_str(), 0600), 0);
    Picture("Special/piped.png", {32, 32}, 0xff405060);

    ExpectPictures({
        {"a FIFO", "file:///C:\\Games\\Special\\fifo.png", {}, {0, 0}},
        {"a link to /dev/zero", "file:///C:\\Games\\Special\\zero.ico", {}, {0, 0}},
        {"a program whose icon is a FIFO", "file:///C:\\Games\\Special\\piped.exe", {}, {32, 32}},
    });
}

// A small file may hold a picture of millions of pixels: the icon handed
// out holds the pixels shown, whatever the picture's size and shape.
TEST_F(GameIcons, LargePicturesAreDecodedAtTheSizeShown)
{
    File("Huge/huge.exe");
    Picture("Huge/huge.png", {4096, 4096}, 0xff102030);
    Picture("Wide/wide.png", {4096, 64}, 0xff102030);
    Picture("Tall/tall.png", {16, 4096}, 0xff102030);
    Picture("Over/over.png", {4097, 16}, 0xff102030);
    ExpectPictures({
        {"beside a program", "file:///C:\\Games\\Huge\\huge.exe", {}, {32, 32}},
        {"named by its path", "C:\\Games\\Huge\\huge.png", {}, {32, 32}},
        {"asked for at 2 DPI beside a program", "C:\\Games\\Huge\\huge.exe", {64, 64}, {64, 64}},
        {"wide: its shape kept, its side bounded", "C:\\Games\\Wide\\wide.png", {}, {256, 4}},
        {"tall and thin: scaled up to the size asked", "C:\\Games\\Tall\\tall.png", {}, {32, 32}},
        {"a side past the shell's bound", "C:\\Games\\Over\\over.png", {}, {0, 0}},
    });
}

// A bitmap that comes with straight alpha is premultiplied once; one whose
// colours stay within their alpha is taken as premultiplied already.
TEST_F(GameIcons, StraightAlphaIsPremultipliedOnce)
{
    Picture("straight.png", {32, 32}, qRgba(200, 100, 50, 128));
    Picture("premultiplied.png", {32, 32}, qRgba(60, 30, 10, 128));
    const QImage straight = Request(QStringLiteral("C:\\Games\\straight.png"));
    EXPECT_EQ(straight.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(Stored(straight), qRgba(100, 50, 25, 128));
    EXPECT_EQ(Stored(Request(QStringLiteral("C:\\Games\\premultiplied.png"))), qRgba(60, 30, 10, 128));
}

// A QML image of the gaming page's form loads through the engine's image
// thread.
TEST_F(GameIcons, AQmlImageLoadsTheIcon)
{
    int argc = 1;
    char name[] = "game_icons";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    File("My Game/game.exe");
    Picture("My Game/game.png", {32, 32}, 0xff405060);
    QQmlEngine engine;
    engine.addImageProvider(QLatin1String(GameImageProvider::ProviderId), new GameImageProvider);
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "Image { source: \"image://gameIcon/\" + \"file:///C:\\\\Games\\\\My Game\\\\game.exe\" }",
                      QUrl());
    std::unique_ptr<QObject> image(component.create());
    ASSERT_TRUE(image) << component.errorString().toStdString();
    ASSERT_TRUE(KxTest::RunEventsUntil([&] { return image->property("status").toInt() != 2; }, 60000));
    EXPECT_EQ(image->property("status").toInt(), 1) << "Image.Ready";
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(32, 32));
}

} // namespace
