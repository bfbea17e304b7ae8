#pragma once
// A scene of tests/ui/scenes on the screens of this test program, with the
// lookups the control tests share: items by object name, descendants, pixels
// in 96-DPI units, and input in window pixels.
//
// Qt reads the screens' DPI (QT_FONT_DPI) once per process, so one test
// program sees one DPI: the tests whose names end in "AtAnyDpi" run again in
// programs of 144 and 192 DPI and compute what they expect from ProcessDpi().
#include "tests/support/QmlTestSupport.h"
#include "tools/scene/Scene.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

namespace KxTest {

inline QString ScenePath(const char* file)
{
    return QStringLiteral(KX_SCENES_DIR "/") + QString::fromUtf8(file);
}

// The DPI factor of this program's screens, as the environment set it.
inline double ProcessDpi()
{
    static const double dpi = [] {
        const int fontDpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
        return fontDpi > 0 ? fontDpi / 96.0 : 1.0;
    }();
    return dpi;
}

inline KxScene::Options SceneOptions(double dpi, const QStringList& shellWords = {}, bool shellNone = false)
{
    KxScene::Options options;
    options.dpi = dpi;
    options.shellWords = shellWords;
    options.shellNone = shellNone;
    return options;
}

// The items below root that satisfy a condition.
inline std::vector<QQuickItem*> DescendantsWhere(QQuickItem* root, const std::function<bool(QQuickItem*)>& condition)
{
    std::vector<QQuickItem*> out;
    for (QQuickItem* item : Descendants(root))
        if (condition(item))
            out.push_back(item);
    return out;
}

// The effectively visible text items below root that show this text.
inline std::vector<QQuickItem*> VisibleTexts(QQuickItem* root, const QString& text)
{
    return DescendantsWhere(root, [&](QQuickItem* item) {
        return item->isVisible() && item->inherits("QQuickText") && item->property("text").toString() == text;
    });
}

// The centre of an item in screen pixels, where the X server's pointer goes.
inline QPoint ScreenCentre(QQuickItem* item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The face of a drop-down: its child that takes the keys.
inline QQuickItem* Face(QQuickItem* dropDown)
{
    for (QQuickItem* child : dropDown->childItems())
        if (child->activeFocusOnTab())
            return child;
    return nullptr;
}

class ControlScene {
public:
    // setUp, when given, fills the engine's root context before the scene loads.
    explicit ControlScene(const char* file, const QStringList& shellWords = {}, bool shellNone = false,
                          const std::function<void(QQmlContext*)>& setUp = {})
        : dpi_(ProcessDpi()), app_(static_cast<int>(std::lround(96 * dpi_))),
          scene_(SceneOptions(dpi_, shellWords, shellNone))
    {
        if (setUp)
            setUp(scene_.Engine().rootContext());
        loaded_ = scene_.Load(ScenePath(file)) && scene_.Activate();
    }

    bool Loaded() const { return loaded_; }
    KxScene::Scene& Scene() { return scene_; }
    QQuickWindow* Window() const { return scene_.Window(); }
    KxScene::SceneModel* Model() const { return scene_.Model(); }
    double Dpi() const { return dpi_; }

    QQuickItem* Item(const char* objectName) const
    {
        auto* item = Window()->findChild<QQuickItem*>(QString::fromUtf8(objectName));
        if (!item)
            ADD_FAILURE() << "no item " << objectName;
        return item;
    }
    QObject* Object(const char* objectName) const
    {
        QObject* object = Window()->findChild<QObject*>(QString::fromUtf8(objectName));
        if (!object)
            ADD_FAILURE() << "no object " << objectName;
        return object;
    }

    // A point of the scaled content (96-DPI units) in window pixels.
    QPoint Pixel(double x, double y) const
    {
        return QPoint(static_cast<int>(std::floor(x * dpi_)), static_cast<int>(std::floor(y * dpi_)));
    }
    // The centre of an item in window pixels.
    QPoint Centre(QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    QColor ColourAt(const QImage& image, double x, double y) const { return image.pixelColor(Pixel(x, y)); }

    void MoveTo(QPoint point)
    {
        scene_.MoveMouse(point);
        Settle();
    }
    void Press(QPoint point)
    {
        scene_.PressMouse(point);
        Settle();
    }
    void Release(QPoint point)
    {
        scene_.ReleaseMouse(point);
        Settle();
    }
    void Keys(const QStringList& keys)
    {
        scene_.SendKeys(keys);
        Settle();
    }
    // Fails the test when QML warned of anything since the scene was made.
    void ExpectNoWarnings() const
    {
        EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join('\n').toStdString();
    }
    // Runs the events that input and bindings left queued.
    void Settle() { scene_.Wait(20); }

private:
    double dpi_;
    GuiApplication app_;
    KxScene::Scene scene_;
    bool loaded_ = false;
};

} // namespace KxTest
