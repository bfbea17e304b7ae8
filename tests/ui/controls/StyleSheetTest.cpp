// The style sheet and the text element as documents see them, per state of
// the launcher model, and the styles of the Qt Quick Controls elements.
#include "tests/ui/controls/ControlScene.h"

#include "tests/support/ScreenPictures.h"
#include "tests/support/XInput.h"

#include <QQmlProperty>

namespace {

using namespace KxTest;

struct ShellCase {
    const char* name;
    QStringList words;
    bool none;
    const char* productName;
    const char* additionalName;
    int fontSize;
    int quickDuration;
    int longDuration;
};

const ShellCase kShellCases[] = {
    {"null", {}, true, "Velar Settings", "Velar Additional Settings", 11, 0, 0},
    {"benchmark", {}, false, "Velar Settings", "Velar Additional Settings", 11, 0, 0},
    {"plain", {"animated"}, false, "Velar Settings", "Velar Additional Settings", 11, 100, 500},
    {"largefont", {"largefont"}, false, "Velar Settings", "Velar Additional Settings", 12, 0, 0},
    {"workstation", {"workstation", "animated"}, false, "Stelo Settings", "Advanced", 11, 100, 500},
};

TEST(StyleSheetTest, ValuesFollowTheLauncherModelInEveryInstance)
{
    for (const ShellCase& c : kShellCases) {
        SCOPED_TRACE(c.name);
        ControlScene scene("styles.qml", c.words, c.none);
        ASSERT_TRUE(scene.Loaded());
        for (const char* style : {"style1", "style2"}) {
            QObject* sheet = scene.Object(style);
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->property("kxProductName").toString(), c.productName);
            EXPECT_EQ(sheet->property("kxProductAdditionalName").toString(), c.additionalName);
            EXPECT_EQ(sheet->property("defaultFontSize").toInt(), c.fontSize);
            EXPECT_EQ(sheet->property("quickAnimationDuration").toInt(), c.quickDuration);
            EXPECT_EQ(sheet->property("longAnimationDuration").toInt(), c.longDuration);
        }
        // A text without its own size takes the default size.
        EXPECT_EQ(QQmlProperty::read(scene.Item("text"), "font.pixelSize").toInt(), c.fontSize);
        scene.ExpectNoWarnings();
    }
}

TEST(StyleSheetTest, AWorkstationChangeReachesEveryInstance)
{
    ControlScene scene("styles.qml");
    ASSERT_TRUE(scene.Loaded());
    scene.Model()->setIsWorkstation(true);
    for (const char* style : {"style1", "style2"}) {
        EXPECT_EQ(scene.Object(style)->property("kxProductName").toString(), "Stelo Settings");
        EXPECT_EQ(scene.Object(style)->property("kxProductAdditionalName").toString(), "Advanced");
    }
    scene.Model()->setIsWorkstation(false);
    for (const char* style : {"style1", "style2"})
        EXPECT_EQ(scene.Object(style)->property("kxProductName").toString(), "Velar Settings");
}

TEST(StyleSheetTest, TextRendersNativelyOnlyAtOneDpiOrLessAtAnyDpi)
{
    ControlScene scene("styles.qml");
    ASSERT_TRUE(scene.Loaded());
    EXPECT_DOUBLE_EQ(scene.Window()->property("dpi").toDouble(), ProcessDpi());
    QQuickItem* text = scene.Item("text");
    // Text.QtRendering 0, Text.NativeRendering 1.
    EXPECT_EQ(text->property("renderType").toInt(), ProcessDpi() > 1 ? 0 : 1);
    for (auto [dpi, renderType] : {std::pair{1.0, 1}, {1.25, 0}, {0.75, 1}}) {
        scene.Window()->setProperty("dpi", dpi);
        EXPECT_EQ(text->property("renderType").toInt(), renderType) << dpi;
    }
}

// The visible bars of a slider's groove: 4 units high, rounded by 2.
std::vector<QQuickItem*> GrooveBars(QQuickItem* slider)
{
    return DescendantsWhere(slider, [](QQuickItem* item) {
        return item->isVisible() && item->height() == 4 && item->property("radius").toDouble() == 2;
    });
}

// The pixels of a grab inside an item's rectangle (item units) that differ
// from the background.
int InkIn(const QImage& image, QQuickItem* item, const QRectF& rect, const QColor& background)
{
    const QRect area = item->mapRectToScene(rect).toAlignedRect().intersected(image.rect());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) > 60)
                ++ink;
        }
    return ink;
}

// A temperature shows its unit in the element's own font and in the style
// sheet's named one: the glyph after the number is drawn, not left blank; and
// Chinese text in the named font is drawn all the same.
TEST(StyleSheetTest, TemperaturesShowTheirUnitAtAnyDpi)
{
    ControlScene scene("styles.qml");
    ASSERT_TRUE(scene.Loaded());
    const QImage image = scene.Scene().Grab();
    const QColor background("#202428");
    const double numberWidth = scene.Item("number")->implicitWidth();
    for (const char* name : {"celsius", "celsiusNamed"}) {
        SCOPED_TRACE(name);
        QQuickItem* text = scene.Item(name);
        ASSERT_GT(text->implicitWidth(), numberWidth);
        const QRectF unit(numberWidth + 1, 0, text->implicitWidth() - numberWidth - 1, text->implicitHeight());
        const QRectF number(0, 0, numberWidth, text->implicitHeight());
        // The unit's glyph has about as much ink as a digit, not none.
        EXPECT_GT(InkIn(image, text, unit, background), InkIn(image, text, number, background) / 6);
    }
    QQuickItem* chinese = scene.Item("chinese");
    EXPECT_GT(InkIn(image, chinese, QRectF(0, 0, chinese->implicitWidth(), chinese->implicitHeight()), background),
              20);
    scene.ExpectNoWarnings();
}

TEST(StyleSheetTest, ASliderWithEqualBoundsShowsNoGrooveAndKeepsItsHandleAtTheStart)
{
    ControlScene scene("styles.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* flat = scene.Item("flatSlider");
    QQuickItem* slider = scene.Item("slider");
    ASSERT_TRUE(flat && slider);
    EXPECT_TRUE(GrooveBars(flat).empty());
    EXPECT_EQ(GrooveBars(slider).size(), 2u);
    for (QQuickItem* item : Descendants(flat))
        EXPECT_TRUE(std::isfinite(item->x()) && std::isfinite(item->y()));
    // The handle (24 x 24) sits at the start of the groove.
    const auto handles = DescendantsWhere(flat, [](QQuickItem* item) {
        return item->implicitWidth() == 24 && item->implicitHeight() == 24;
    });
    ASSERT_FALSE(handles.empty());
    EXPECT_EQ(handles[0]->parentItem()->x(), 0);
    scene.ExpectNoWarnings();
}

// The pixels of an item's area (a handle's reach around it included) in a
// grab of the window.
QImage AreaOf(const QImage& image, QQuickItem* item)
{
    return image.copy(item->mapRectToScene(QRectF(-12, -12, item->width() + 24, item->height() + 24)).toAlignedRect());
}

// A slider reached by Tab through the X server is drawn focused: its area
// differs from its look without the keyboard, and goes back to it once Tab
// moves on; the arrow keys then move it. Both sliders of the scene, the one
// without a range among them.
TEST(StyleSheetTest, ASliderReachedByTabIsDrawnFocused)
{
    KxTest::XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    ControlScene scene("styles.qml");
    ASSERT_TRUE(scene.Loaded());
    ASSERT_TRUE(WaitWithEvents([&] { return scene.Window()->isActive(); }));
    const QImage before = scene.Scene().Grab();
    for (const char* name : {"flatSlider", "slider"}) {
        SCOPED_TRACE(name);
        QQuickItem* slider = scene.Item(name);
        ASSERT_TRUE(slider);
        const QImage unfocused = AreaOf(before, slider);
        for (int tab = 0; tab < 12 && !slider->hasActiveFocus(); ++tab) {
            ASSERT_TRUE(user.Key("Tab"));
            WaitWithEvents([&] { return slider->hasActiveFocus(); }, 1000);
        }
        ASSERT_TRUE(slider->hasActiveFocus()) << "Tab never reached it";
        long long differing = 0;
        EXPECT_TRUE(WaitWithEvents([&] {
            differing = PlainlyDifferingPixels(AreaOf(scene.Scene().Grab(), slider), unfocused);
            return differing >= 40;
        })) << differing << " pixels differ from its look without the keyboard";
        if (std::string(name) == "slider") {
            ASSERT_TRUE(user.Key("Right"));
            EXPECT_TRUE(WaitWithEvents([&] { return slider->property("value").toDouble() > 50; }));
        }
    }
    // A slider that Tab left is drawn as before again.
    QQuickItem* flat = scene.Item("flatSlider");
    ASSERT_TRUE(user.Key("Tab"));
    ASSERT_TRUE(WaitWithEvents([&] { return !scene.Item("slider")->hasActiveFocus(); }));
    EXPECT_TRUE(WaitWithEvents([&] {
        return DifferingPixels(AreaOf(scene.Scene().Grab(), flat), AreaOf(before, flat)) == 0;
    }));
    scene.ExpectNoWarnings();
}

} // namespace
