// kxscene and its scene library: the command line, the scene's context,
// input reaching the documents, and the tool's exit codes and outputs.
#include "tools/scene/Scene.h"
#include "tools/scene/SceneApplications.h"

#include "core/base/ServiceLocator.h"
#include "core/host/Lifecycle.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>

#include <cmath>

namespace {

using namespace KxScene;

// KX_SCENES_DIR is joined to the slash at compile time, so it has to be a string literal macro.
// Nothing checks that the file exists: the tests of failed loads pass the name of a missing scene
// on purpose.
QString ScenePath(const char* name)
{
    return QStringLiteral(KX_SCENES_DIR "/") + QLatin1String(name);
}

// Gives ParseOptions a string to write to even when the caller does not care about the reason, so
// a test of a good command line can leave error out.
std::optional<Options> Parse(const QStringList& arguments, QString* error = nullptr)
{
    QString ignored;
    return ParseOptions(arguments, error ? error : &ignored);
}

TEST(SceneOptionsTest, WellFormedCommandLines)
{
    // Pins what a bare scene name yields; a changed default has to be changed here too.
    const auto defaults = Parse({"scene.qml"});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->scene, "scene.qml");
    EXPECT_TRUE(defaults->output.isEmpty());
    EXPECT_EQ(defaults->dpi, 1.0);
    EXPECT_EQ(defaults->waitMs, 200);
    EXPECT_FALSE(defaults->shellNone);
    EXPECT_TRUE(defaults->shellWords.isEmpty());
    EXPECT_FALSE(defaults->frameStats || defaults->strict);

    // Options that are given twice add up in the order of the command line: "Tab,Up" and then
    // "Escape" make three keys, and the two --click values make two points. A wait of 0 and a
    // click at 0,0 are the lowest values accepted.
    const auto full = Parse({"--dpi", "1.5", "--shell", "animated,workstation", "--keys", "Tab,Up", "--click", "10,20",
                             "--keys", "Escape", "--click", "0,0", "--wait", "0", "--frame-stats", "--strict",
                             "a.qml", "out.png"});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->dpi, 1.5);
    EXPECT_EQ(full->shellWords, QStringList({"animated", "workstation"}));
    EXPECT_EQ(full->keys, QStringList({"Tab", "Up", "Escape"}));
    EXPECT_EQ(full->clicks, QList<QPoint>({QPoint(10, 20), QPoint(0, 0)}));
    EXPECT_EQ(full->waitMs, 0);
    EXPECT_TRUE(full->frameStats && full->strict);
    EXPECT_EQ(full->scene, "a.qml");
    EXPECT_EQ(full->output, "out.png");

    // "none" is kept as a flag of its own, apart from the list of shell words.
    const auto none = Parse({"--shell", "none", "a.qml"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->shellNone);
}

TEST(SceneOptionsTest, MalformedCommandLinesAreRefusedWithTheReason)
{
    // Each reason is only a part of the expected message, so the rest of its wording is free.
    // Among the values, "nan" and "inf" can be read as doubles and "1e300" is finite, so reading a
    // number is not enough: --dpi has a range. The empty word in "animated,,largefont" is refused
    // rather than skipped, "None" shows that case counts, and 99999999999 is more than a 32-bit
    // int holds.
    const struct {
        QStringList arguments;
        const char* reason;
    } cases[] = {
        {{}, "no scene"},
        {{"a.qml", "b.png", "c"}, "too many"},
        {{"--dpi", "0", "a.qml"}, "--dpi"},
        {{"--dpi", "-1", "a.qml"}, "--dpi"},
        {{"--dpi", "nan", "a.qml"}, "--dpi"},
        {{"--dpi", "inf", "a.qml"}, "--dpi"},
        {{"--dpi", "1e300", "a.qml"}, "--dpi"},
        {{"--dpi", "x", "a.qml"}, "--dpi"},
        {{"--dpi"}, "needs a value"},
        {{"--shell", "fancy", "a.qml"}, "unknown shell word \"fancy\""},
        {{"--shell", "animated,,largefont", "a.qml"}, "unknown shell word"},
        {{"--shell", "None", "a.qml"}, "unknown shell word"},
        {{"--keys", "Tab,F1", "a.qml"}, "unknown key \"F1\""},
        {{"--keys", "", "a.qml"}, "unknown key"},
        {{"--click", "10", "a.qml"}, "--click"},
        {{"--click", "10,20,30", "a.qml"}, "--click"},
        {{"--click", "-1,5", "a.qml"}, "--click"},
        {{"--click", "a,b", "a.qml"}, "--click"},
        {{"--wait", "-5", "a.qml"}, "--wait"},
        {{"--wait", "1.5", "a.qml"}, "--wait"},
        {{"--wait", "99999999999", "a.qml"}, "--wait"},
        {{"--frames", "a.qml"}, "unknown option --frames"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(Parse(c.arguments, &error)) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST(SceneFrameStatsTest, MedianAndNinetyFifthPercentileOfTheIntervals)
{
    // The swaps are points in time, so n of them give n - 1 intervals, and fewer than two give
    // zeros. 0, 10, 30, 40 gives 10, 20, 10: sorted, the median is 10 and the 95th percentile 20.
    // The two long rows sit on either side of the rank's edge: of 20 intervals the 19th smallest
    // counts (0.95 * 20 = 19), which is still 16; of 19 intervals 18.05 rounds up to the 19th,
    // which is the single 100.
    const struct {
        std::vector<double> swaps;
        int frames;
        double median;
        double p95;
    } cases[] = {
        {{}, 0, 0, 0},
        {{5}, 1, 0, 0},
        {{0, 16}, 2, 16, 16},
        {{0, 10, 30, 40}, 4, 10, 20},
        {{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256, 272, 288, 304, 404}, 21, 16, 16},
        {{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256, 272, 288, 388}, 20, 16, 100},
    };
    for (const auto& c : cases) {
        const FrameStats stats = Summarise(c.swaps);
        EXPECT_EQ(stats.frames, c.frames);
        EXPECT_DOUBLE_EQ(stats.medianMs, c.median) << c.frames;
        EXPECT_DOUBLE_EQ(stats.p95Ms, c.p95) << c.frames;
    }
    // Both times are printed with two decimals, padded with a zero where needed. 16.5 and 33.25
    // are exact in binary, so the expected text does not depend on rounding.
    EXPECT_EQ(Format({3, 16.5, 33.25}), "frames=3 median_ms=16.50 p95_ms=33.25");
}

// The application is a member, so it exists before a test's body makes its scenes and outlives
// them, as Qt's windows need.
class SceneTest : public ::testing::Test {
protected:
    KxTest::GuiApplication app_;
};

TEST_F(SceneTest, ContextGivesTheShellModelTheShellIdAndTheEngine)
{
    Options options;
    // Neither word is "animated", and the document then sees benchmark=true; the second scene
    // below has the word and sees false.
    options.shellWords = QStringList{"largefont", "workaround"};
    {
        // The scene has a block of its own so that the check after it can see what its destruction
        // leaves behind.
        Scene scene(options);
        ASSERT_TRUE(scene.Load(ScenePath("context.qml")));
        ASSERT_TRUE(scene.Model());
        EXPECT_EQ(scene.Root()->property("verdict").toString(),
                  "shellId=12 benchmark=true largefont=true workstation=false workaround=true "
                  "logo=https://www.example.com/ oem=");
        // The model's changes reach the bindings.
        scene.Model()->setIsWorkstation(true);
        scene.Model()->setOemLogo("image://branding/OEMLogo");
        EXPECT_TRUE(scene.Root()->property("verdict").toString().contains("workstation=true"));
        EXPECT_TRUE(scene.Root()->property("verdict").toString().endsWith("oem=image://branding/OEMLogo"));
        // Built windows report to the scene; tooltips are made on its engine.
        EXPECT_EQ(scene.ShellReports(), std::vector<int>{12});
        EXPECT_EQ(ServiceLocator::GetLifecycle()->GetQmlEngine(), &scene.Engine());
        EXPECT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join('\n').toStdString();
    }
    // With the scene gone the lifecycle service must give null; a pointer kept here would lead to
    // a destroyed engine.
    EXPECT_EQ(ServiceLocator::GetLifecycle()->GetQmlEngine(), nullptr);

    options.shellWords = QStringList{"animated", "workstation"};
    Scene animated(options);
    ASSERT_TRUE(animated.Load(ScenePath("context.qml")));
    EXPECT_TRUE(animated.Root()->property("verdict").toString().contains(
        "benchmark=false largefont=false workstation=true workaround=false"));

    // The words "animated" and "workstation" are still set in options: shellNone wins over them,
    // and the document gets a null shell instead of a model.
    options.shellNone = true;
    Scene none(options);
    ASSERT_TRUE(none.Load(ScenePath("context.qml")));
    EXPECT_EQ(none.Model(), nullptr);
    EXPECT_EQ(none.Root()->property("verdict").toString(), "shellId=12 shell=null");
}

TEST_F(SceneTest, KeysAndClicksReachTheDocument)
{
    Scene scene(Options{});
    ASSERT_TRUE(scene.Load(ScenePath("input.qml")));
    // Keys go to the item with focus in the active window, so the test stops here if the window
    // cannot be activated.
    ASSERT_TRUE(scene.Activate());
    // The starting value, without which the same check after the keys would prove nothing.
    EXPECT_FALSE(scene.Root()->property("keyboardUsed").toBool());

    scene.SendKeys({"Tab", "Up", "Down", "Return", "Space", "Escape"});
    EXPECT_TRUE(scene.Root()->property("keyboardUsed").toBool());
    EXPECT_EQ(scene.Root()->property("verdict").toString(),
              "keyboard=true keys=Tab,Up,Down,Return,Space,Escape clicks=0");

    // Two of the three clicks hit, so the count is 2. The last one has to be a hit: the pointer
    // stays where it clicked, and the hover colour checked in the grab depends on it.
    scene.Click({100, 50});
    scene.Click({10, 10}); // beside the mouse area
    scene.Click({149, 74});
    EXPECT_EQ(scene.Root()->property("clicks").toInt(), 2);

    // The pointer rests over the area: drawn hovered.
    scene.Wait(0);
    // At the default dpi of 1.0 a pixel of the grab is a unit of the window, so the points clicked
    // above serve as pixel positions.
    const QImage image = scene.Grab();
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(QColor(image.pixel(100, 50)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(0x20, 0x20, 0x20));
}

TEST_F(SceneTest, WarningsAndDocumentsThatAreNoScene)
{
    // A warning does not make Load fail; it is collected, and the caller decides what it means.
    Scene scene(Options{});
    ASSERT_TRUE(scene.Load(ScenePath("warning.qml")));
    ASSERT_FALSE(scene.Warnings().isEmpty());
    EXPECT_TRUE(scene.Warnings().first().contains("warning.qml")) << scene.Warnings().first().toStdString();

    // Three ways to fail: a root that is no window, a document that does not parse and a missing
    // file. Each gets a fresh scene, so no result depends on the one before.
    for (const char* name : {"not-a-window.qml", "malformed.qml", "no-such-scene.qml"}) {
        Scene bad(Options{});
        EXPECT_FALSE(bad.Load(ScenePath(name))) << name;
        EXPECT_EQ(bad.Window(), nullptr) << name;
    }
}

TEST_F(SceneTest, TileStandInAndTheShellModelsHelpAndHome)
{
    Scene scene(Options{});
    ASSERT_TRUE(scene.Load(ScenePath("tiles.qml")));
    const QString icon = QStringLiteral("qrc:/img/gaming-icon.png");
    // Reads the property anew at each call, so later checks see the bindings' current values.
    const auto verdict = [&] { return scene.Root()->property("verdict").toString(); };
    // One arg call fills all three places, as QString::arg replaces every occurrence of the lowest
    // marker. The number after each icon is the tile's count of calls.
    EXPECT_EQ(verdict(), QStringLiteral("3 tiles: 101 Page 1 %1 0, 102 Page 2 %1 0, 103 Page 3 %1 0; help=false home=0")
                             .arg(icon));

    // A tile counts its calls; the model's help follows its toggle and
    // tells only changes; going home is counted.
    auto* apps = scene.Window()->findChild<SceneApplications*>();
    ASSERT_TRUE(apps);
    // Index 1 is the tile with id 102. The method is looked up by its name at run time, so the
    // spelling must match the declaration; a mismatch would still compile and only show in the
    // verdict below.
    QMetaObject::invokeMethod(apps->appList().at(1), "ShowAppication");
    std::vector<bool> told;
    QObject::connect(scene.Model(), &SceneModel::showHelpChanged, [&](bool value) { told.push_back(value); });
    for (bool value : {true, true, false})
        QMetaObject::invokeMethod(scene.Model(), "toggleShowHelp", Q_ARG(bool, value));
    // Help starts as false, so true, true, false holds two changes: the second true is not told.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // The argument is the value to set, not a request to flip it: help is false here and ends as
    // true.
    QMetaObject::invokeMethod(scene.Model(), "toggleShowHelp", Q_ARG(bool, true));
    QMetaObject::invokeMethod(scene.Model(), "goHome");
    QMetaObject::invokeMethod(scene.Model(), "goHome");
    EXPECT_TRUE(verdict().contains(QStringLiteral("102 Page 2 %1 1, 103").arg(icon))) << verdict().toStdString();
    EXPECT_TRUE(verdict().endsWith("help=true home=2")) << verdict().toStdString();

    // The count as a context name, as a document nested in the scene sees it.
    const struct {
        // An invalid variant stands for the name not being set at all, which gives the default
        // count. A negative number or a text that is no number gives no tiles.
        QVariant count;
        int tiles;
    } cases[] = {{QVariant(), SceneApplications::DefaultCount}, {7, 7}, {0, 0}, {-4, 0}, {"two", 0}};
    for (const auto& c : cases) {
        Scene plain(Options{});
        if (c.count.isValid())
            plain.Engine().rootContext()->setContextProperty("sceneAppCount", c.count);
        // The count was set on the root context before this, so it is there when the document is
        // created. The engine is declared first and thus outlives both the component and the item.
        QQmlComponent component(&plain.Engine());
        component.setData("import QtQuick 2.3\nimport KXQml 1.0\nItem { property int count: apps.appCount\n"
                          "Applications { id: apps } }",
                          QUrl(QStringLiteral("qrc:/nested.qml")));
        std::unique_ptr<QObject> item(component.create());
        ASSERT_TRUE(item) << component.errorString().toStdString();
        EXPECT_EQ(item->property("count").toInt(), c.tiles) << c.count.toString().toStdString();
    }
}

// The tool itself, as a program of build/bin under this test's X server.
class SceneToolTest : public ::testing::Test {
protected:
    // The scene is loaded in the tool's own process, so this fixture holds no application object;
    // the tests here use only QImage and QTemporaryDir, which work without one.
    int Run(const std::vector<std::string>& arguments, std::string* output)
    {
        return KxTest::RunTool("kxscene", arguments, output);
    }
    static std::string SceneFile(const char* name) { return ScenePath(name).toStdString(); }
};

TEST_F(SceneToolTest, ExitCodes)
{
    // The same warning.qml ends with ExitOk or, under --strict, with ExitWarnings, and its
    // TypeError is printed both times. The usage cases name a scene that loads, so only the option
    // can be what is refused.
    const struct {
        std::vector<std::string> arguments;
        int code;
        const char* says;
    } cases[] = {
        {{"--wait", "0", SceneFile("context.qml")}, ExitOk, "verdict=shellId=12 benchmark=true"},
        {{"--wait", "0", "--strict", "--shell", "none", SceneFile("context.qml")}, ExitOk, "verdict=shellId=12 shell=null"},
        {{"--wait", "0", SceneFile("warning.qml")}, ExitOk, "TypeError"},
        {{"--wait", "0", "--strict", SceneFile("warning.qml")}, ExitWarnings, "TypeError"},
        {{"--wait", "0", SceneFile("not-a-window.qml")}, ExitFailed, "is not a window"},
        {{"--wait", "0", SceneFile("malformed.qml")}, ExitFailed, "did not load"},
        {{"--wait", "0", SceneFile("no-such-scene.qml")}, ExitFailed, "did not load"},
        {{"--dpi", "0", SceneFile("context.qml")}, ExitUsage, "--dpi takes"},
        {{"--keys", "F1", SceneFile("context.qml")}, ExitUsage, "unknown key"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(Run(c.arguments, &output), c.code) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

TEST_F(SceneToolTest, GrabIsWrittenAtTheWindowsPixelSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string out = dir.filePath("grab.png").toStdString();
    std::string output;
    // No --wait is given, so the default wait applies. Key, click, statistics and picture are
    // asked for in one run, to show that they work together.
    ASSERT_EQ(Run({"--dpi", "1.5", "--keys", "Tab", "--click", "100,50", "--frame-stats", SceneFile("input.qml"), out},
                  &output),
              ExitOk)
        << output;
    EXPECT_NE(output.find("verdict=keyboard=true keys=Tab clicks=1"), std::string::npos) << output;
    EXPECT_NE(output.find("frames="), std::string::npos) << output;
    EXPECT_NE(output.find(" median_ms="), std::string::npos) << output;
    const QImage image(QString::fromStdString(out));
    // A null image means that the file is missing or unreadable, and the size and pixel checks
    // would then say nothing useful.
    ASSERT_FALSE(image.isNull());
    // A 200 x 100 window at 144 DPI; its content is not scaled (no DPIScale here).
    EXPECT_EQ(image.size(), QSize(300, 150));
    // The click's position is not scaled by --dpi either: the hovered pixel is at 100,50 and not
    // only at 150,75.
    EXPECT_EQ(QColor(image.pixel(100, 50)), QColor(0, 255, 0));

    // A picture that cannot be written.
    EXPECT_EQ(Run({"--wait", "0", SceneFile("context.qml"), dir.filePath("missing/grab.png").toStdString()}, &output),
              ExitFailed);
    // ExitFailed is also the code of a scene that does not load, so the text is what tells the two
    // apart.
    EXPECT_NE(output.find("cannot write"), std::string::npos) << output;
}

} // namespace
